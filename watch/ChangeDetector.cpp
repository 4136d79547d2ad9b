// A new line byte-equal to an old one matches it without a comparison key (equal bytes give
// equal keys), so a page as its snapshot holds it costs one pass over its lines. The lines that
// still miss are compared with the old lines that may equal them: pair by pair when they are
// few, else through a hash set of the old lines' keys, O(n + m) and not n x m comparisons.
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

// How many comparisons of two lines may stand for one key. A key costs what 27 comparisons of
// short lines alike in their first characters do, and some 700 on corpus lines, whose
// comparisons end early and whose keys are long (bench/changedetector_bench): below the first,
// pair by pair never costs more than keys.
constexpr std::size_t kPairsPerKey = 16;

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
                 const platform::CancelToken* stop, platform::LineKeys* keys, TMatchBy by) {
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
  std::vector<std::string_view> candidates;
  candidates.reserve(oldTexts.size());
  for (const std::string_view line : oldTexts)
    if (!narrowed || !platform::IsPrintableAscii(line) || missedFolded.contains(line))
      candidates.push_back(line);

  // A few missed lines are compared with the candidates pair by pair, each comparison ending
  // at the first difference; past so many pairs per line, keys and a hash set keep the work
  // O(n + m).
  if (by == TMatchBy::kChosen)
    by = missed.size() * candidates.size() <= kPairsPerKey * (missed.size() + candidates.size())
             ? TMatchBy::kPairs
             : TMatchBy::kKeys;
  std::vector<bool> matched;
  std::unordered_set<std::string_view> oldKeys;
  std::string arena;
  if (by == TMatchBy::kPairs) {
    std::vector<std::string_view> missedTexts;
    missedTexts.reserve(missed.size());
    for (const std::size_t i : missed) missedTexts.push_back(newLines[i]);
    matched = keys->EqualToAny(missedTexts, candidates);
  } else if (!candidates.empty()) {
    // The old texts' keys end to end in one buffer, and the set holds views of them: a look-up
    // touches far less memory than with one allocation per key.
    std::vector<std::size_t> ends;
    ends.reserve(candidates.size());
    for (const std::string_view line : candidates) {
      arena += keys->Key(line);
      ends.push_back(arena.size());
    }
    oldKeys.reserve(ends.size());
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
      oldKeys.emplace(arena.data() + begin, end - begin);
      begin = end;
    }
  }

  const TFilterWords words(filterWords);

  bool found = false;
  std::size_t sinceLook = 0;
  for (std::size_t k = 0; k < missed.size(); ++k) {
    const std::string& line = newLines[missed[k]];
    // A quit must not wait for the rest of a long page: the request is looked at every so
    // many bytes of lines.
    sinceLook += line.size() + 1;
    if (stop && sinceLook >= kStopLookBytes) {
      sinceLook = 0;
      if (stop->Cancelled()) return false;
    }
    if (by == TMatchBy::kPairs ? matched[k] : !oldKeys.empty() && oldKeys.contains(keys->Key(line))) continue;
    if (words.Filters(line)) continue;
    addedLines.push_back(line);
    found = true;
  }
  if (stop && stop->Cancelled()) return false;
  return found;
}

}  // namespace pv::watch
