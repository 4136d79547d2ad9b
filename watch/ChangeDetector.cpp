// New lines are looked up through a hash set of the old lines' comparison keys, so a page of
// n lines against a snapshot of m costs O(n + m) key computations, not n x m comparisons.
#include "watch/ChangeDetector.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Cancel.h"
#include "platform/Compare.h"
#include "watch/FilterWords.h"

namespace pv::watch {

namespace {
constexpr std::size_t kStopLookBytes = 64 * 1024;
}  // namespace

bool FindChanges(const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines,
                 std::vector<std::string>& addedLines, const std::vector<std::string>& filterWords,
                 const platform::CancelToken* stop) {
  if (newLines.empty()) return false;

  // Keys follow the process's locale at the time of the call; one collator per call keeps
  // concurrent callers apart.
  platform::LineKeys keys;
  // The old lines' keys end to end in one buffer, and the set holds views of them: a look-up
  // touches far less memory than with one allocation per key.
  std::string arena;
  std::vector<std::size_t> ends;
  ends.reserve(oldLines.size());
  for (const auto& line : oldLines) {
    arena += keys.Key(line);
    ends.push_back(arena.size());
  }
  std::unordered_set<std::string_view> oldKeys;
  oldKeys.reserve(ends.size());
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    oldKeys.emplace(arena.data() + begin, end - begin);
    begin = end;
  }

  const TFilterWords words(filterWords);

  bool found = false;
  std::size_t sinceLook = 0;
  for (const auto& line : newLines) {
    // A quit must not wait for the rest of a long page: the request is looked at every so
    // many bytes of lines.
    sinceLook += line.size() + 1;
    if (stop && sinceLook >= kStopLookBytes) {
      sinceLook = 0;
      if (stop->Cancelled()) return false;
    }
    if (!oldKeys.empty() && oldKeys.contains(keys.Key(line))) continue;
    if (words.Filters(line)) continue;
    addedLines.push_back(line);
    found = true;
  }
  if (stop && stop->Cancelled()) return false;
  return found;
}

}  // namespace pv::watch
