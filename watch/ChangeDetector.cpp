// New lines are looked up through a hash set of the old lines' comparison keys, so a page of
// n lines against a snapshot of m costs O(n + m) key computations, not n x m comparisons.
#include "watch/ChangeDetector.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Compare.h"

namespace pv::watch {

bool FindChanges(const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines,
                 std::vector<std::string>& addedLines, const std::vector<std::string>& filterWords) {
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

  std::vector<std::string> words;
  words.reserve(filterWords.size());
  for (const auto& word : filterWords) {
    if (!word.empty()) words.push_back(platform::LowerAscii(word));
  }

  bool found = false;
  for (const auto& line : newLines) {
    if (!oldKeys.empty() && oldKeys.contains(keys.Key(line))) continue;
    if (!words.empty()) {
      const std::string lower = platform::LowerAscii(line);
      bool filtered = false;
      for (const auto& word : words) {
        if (lower.find(word) != std::string::npos) {
          filtered = true;
          break;
        }
      }
      if (filtered) continue;
    }
    addedLines.push_back(line);
    found = true;
  }
  return found;
}

}  // namespace pv::watch
