// A new line byte-equal to an old one matches it without a comparison key (equal bytes give
// equal keys), so a page as its snapshot holds it costs one pass over its lines and a page with
// a few new lines costs keys only for those lines and the snapshot's. The lines that still miss
// are looked up through a hash set of the old lines' keys: O(n + m), not n x m comparisons.
#include "watch/ChangeDetector.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Cancel.h"
#include "watch/FilterWords.h"

namespace pv::watch {

namespace {

constexpr std::size_t kStopLookBytes = 64 * 1024;

// Texts equal but for the case of A to Z hash alike and compare equal.
struct FoldedHash {
  std::size_t operator()(std::string_view text) const noexcept {
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : text)
      hash = (hash ^ static_cast<unsigned char>(platform::LowerAscii(c))) * 1099511628211u;
    return static_cast<std::size_t>(hash);
  }
};
struct FoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return platform::EqualsIgnoringAsciiCase(a, b);
  }
};

}  // namespace

bool FindChanges(const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines,
                 std::vector<std::string>& addedLines, const std::vector<std::string>& filterWords,
                 const platform::CancelToken* stop, platform::LineKeys* keys) {
  if (newLines.empty()) return false;
  // The usual check: the page gives the lines its snapshot holds, in the same order.
  if (newLines == oldLines) return false;

  // Each distinct old text once; a new line found here needs no key.
  std::unordered_set<std::string_view> oldTexts;
  oldTexts.reserve(oldLines.size());
  for (const auto& line : oldLines) oldTexts.emplace(line);
  std::vector<std::size_t> missed;
  for (std::size_t i = 0; i < newLines.size(); ++i)
    if (!oldTexts.contains(newLines[i])) missed.push_back(i);
  if (missed.empty()) return false;

  // Keys follow the process's locale at the time of the call; one collator per call keeps
  // concurrent callers apart, and none is made for a page without a missed line.
  std::optional<platform::LineKeys> ownKeys;
  if (!keys) keys = &ownKeys.emplace();
  // Where printable ASCII lines can equal one another only by A-Z case, and every missed line
  // is one, an old line of printable ASCII can match only if it folds to a missed line: the
  // others need no key.
  bool narrowed = keys->AsciiCaseOnly();
  for (std::size_t i = 0; narrowed && i < missed.size(); ++i)
    narrowed = platform::IsPrintableAscii(newLines[missed[i]]);
  std::unordered_set<std::string_view, FoldedHash, FoldedEqual> missedFolded;
  if (narrowed)
    for (const std::size_t i : missed) missedFolded.emplace(newLines[i]);
  // The old texts' keys end to end in one buffer, and the set holds views of them: a look-up
  // touches far less memory than with one allocation per key.
  std::string arena;
  std::vector<std::size_t> ends;
  ends.reserve(oldTexts.size());
  for (const std::string_view line : oldTexts) {
    if (narrowed && platform::IsPrintableAscii(line) && !missedFolded.contains(line)) continue;
    arena += keys->Key(line);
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
  for (const std::size_t i : missed) {
    const std::string& line = newLines[i];
    // A quit must not wait for the rest of a long page: the request is looked at every so
    // many bytes of lines.
    sinceLook += line.size() + 1;
    if (stop && sinceLook >= kStopLookBytes) {
      sinceLook = 0;
      if (stop->Cancelled()) return false;
    }
    if (!oldKeys.empty() && oldKeys.contains(keys->Key(line))) continue;
    if (words.Filters(line)) continue;
    addedLines.push_back(line);
    found = true;
  }
  if (stop && stop->Cancelled()) return false;
  return found;
}

}  // namespace pv::watch
