// What is new on a page: current lines that no snapshot line matches and no filter word hides.
#pragma once

#include <string>
#include <vector>

#include "platform/Compare.h"

namespace pv::platform {
class CancelToken;
}

namespace pv::watch {

// How lines that no old line equals by its bytes are compared with the old lines: by the
// amount of work (kChosen), or always by keys or always pair by pair, for tests and benchmarks
// that hold the two ways to each other.
enum class TMatchBy { kChosen, kKeys, kPairs };

// Appends to `addedLines` the new lines that match no old line (locale-aware, case-insensitive)
// and contain none of `filterWords` (A-Z lower-cased only; an empty word matches nothing).
// Returns true when it appended at least one line. A stop request on `stop` ends it early: it
// then returns false, whatever it appended. `keys`: the caller's comparison keys; null, the
// call makes its own, and only when a line needs one. `by`: see TMatchBy.
bool FindChanges(const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines,
                 std::vector<std::string>& addedLines, const std::vector<std::string>& filterWords,
                 const platform::CancelToken* stop = nullptr, platform::LineKeys* keys = nullptr,
                 TMatchBy by = TMatchBy::kChosen);

}  // namespace pv::watch
