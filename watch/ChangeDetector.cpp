// New lines are looked up through a hash set of the old lines' comparison keys, so a page of
// n lines against a snapshot of m costs O(n + m) key computations, not n x m comparisons.
#include "watch/ChangeDetector.h"

#include <string_view>
#include <unordered_set>

#include "platform/Compare.h"

namespace pv::watch {

namespace {

// The filter test changes only A-Z: accented letters keep their case.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool FindChanges(const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines,
                 std::vector<std::string>& addedLines, const std::vector<std::string>& filterWords) {
  if (newLines.empty()) return false;

  // Keys follow the process's locale at the time of the call; one collator per call keeps
  // concurrent callers apart.
  platform::LineKeys keys;
  std::unordered_set<std::string> oldKeys;
  oldKeys.reserve(oldLines.size());
  for (const auto& line : oldLines) oldKeys.insert(keys.Key(line));

  std::vector<std::string> words;
  words.reserve(filterWords.size());
  for (const auto& word : filterWords) {
    if (!word.empty()) words.push_back(LowerAscii(word));
  }

  bool found = false;
  for (const auto& line : newLines) {
    if (!oldKeys.empty() && oldKeys.contains(keys.Key(line))) continue;
    if (!words.empty()) {
      const std::string lower = LowerAscii(line);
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
