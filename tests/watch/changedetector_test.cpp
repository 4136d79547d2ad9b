// FindChanges: which current lines count as new, under the snapshot and the filter words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "tests/support/SystemText.h"
#include "watch/ChangeDetector.h"

namespace {

using Lines = std::vector<std::string>;

struct ChangeCase {
  const char* name;
  Lines oldLines;
  Lines newLines;
  Lines filterWords;
  Lines added;  // expected output
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class FindChangesTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FindChangesTest, AppendsTheUnfilteredNewLines) {
  const ChangeCase& c = GetParam();
  using pv::testsupport::SystemLines;
  const Lines oldLines = SystemLines(c.oldLines), newLines = SystemLines(c.newLines),
              words = SystemLines(c.filterWords);
  Lines added;
  const bool result = pv::watch::FindChanges(oldLines, newLines, added, words);
  EXPECT_EQ(added, SystemLines(c.added));
  EXPECT_EQ(result, !c.added.empty());
  // The inputs are left as they were.
  EXPECT_EQ(oldLines, SystemLines(c.oldLines));
  EXPECT_EQ(newLines, SystemLines(c.newLines));
  EXPECT_EQ(words, SystemLines(c.filterWords));
}

// Lines are written in UTF-8 here and given to FindChanges in the system code page (the same
// bytes in the C locale on Linux, windows-1252 under Wine), so that both builds answer the
// same table.
INSTANTIATE_TEST_SUITE_P(
    Table, FindChangesTest,
    ::testing::Values(
        ChangeCase{"EmptyNewList", {"a", "b"}, {}, {"x"}, {}},
        ChangeCase{"EmptyOldListGivesAllInOrder", {}, {"b", "a", "c"}, {}, {"b", "a", "c"}},
        ChangeCase{"CaseOnlyIsNoChange", {"Hello World"}, {"hello world", "HELLO WORLD"}, {}, {}},
        ChangeCase{"AccentedCaseOnlyIsNoChange", {"\xC3\x89T\xC3\x89"}, {"\xC3\xA9t\xC3\xA9"}, {}, {}},
        ChangeCase{"AccentIsAChange", {"cafe"}, {"caf\xC3\xA9"}, {}, {"caf\xC3\xA9"}},
        ChangeCase{"MovedAndVanishedAreNoChange", {"one", "two", "three"}, {"three", "one"}, {}, {}},
        ChangeCase{"OnlyTheAddedAmongMoved", {"one", "two"}, {"two", "new", "one"}, {}, {"new"}},
        ChangeCase{"WholeLinesOnly",
                   {"The party starts now"},
                   {"The party starts", " now"},
                   {},
                   {"The party starts", " now"}},
        ChangeCase{"FilterIsASubstring", {}, {"The party starts", "Other"}, {"art"}, {"Other"}},
        ChangeCase{"FilterWordUpperCase", {}, {"The party starts", "Other"}, {"ART"}, {"Other"}},
        ChangeCase{"FilterIgnoresLineCase", {}, {"THE PARTY", "x"}, {"Party"}, {"x"}},
        ChangeCase{
            "AnyOfSeveralWords", {}, {"red car", "blue sky", "green"}, {"zz", "sky", "car"}, {"green"}},
        ChangeCase{"OnlyAsciiLettersChangeCase", {}, {"caff\xC3\xA8"}, {"\xC3\x88"}, {"caff\xC3\xA8"}},
        ChangeCase{"AccentedWordMatchesItsOwnBytes", {}, {"\xC3\x88LITE", "x"}, {"\xC3\x88lite"}, {"x"}},
        ChangeCase{"EmptyWordFiltersNothing", {}, {"x", "zz top"}, {"", "zz"}, {"x"}},
        ChangeCase{"OnlyEmptyWord", {"a"}, {"b"}, {""}, {"b"}},
        ChangeCase{"OldLinesAreNotFiltered", {"sale"}, {"sale", "new"}, {"sale"}, {"new"}},
        ChangeCase{"DuplicatesKept", {"a"}, {"b", "a", "b"}, {}, {"b", "b"}},
        ChangeCase{"AllFiltered", {"a"}, {"ad one", "ad two"}, {"AD "}, {}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST(FindChanges, AppendsAfterWhatTheListHolds) {
  Lines added{"earlier"};
  EXPECT_TRUE(pv::watch::FindChanges({"a"}, {"a", "b"}, added, {}));
  EXPECT_EQ(added, (Lines{"earlier", "b"}));
  Lines none{"earlier"};
  EXPECT_FALSE(pv::watch::FindChanges({"a"}, {"A"}, none, {}));
  EXPECT_EQ(none, (Lines{"earlier"}));
}

// In a single-byte code page the same rules hold on the page's own bytes.
TEST(FindChanges, Windows1252Lines) {
  const std::string before = pv::platform::SystemCodePageName();
  ASSERT_TRUE(pv::platform::SelectSystemCodePage("windows-1252"));
  Lines added;
  // "Été" against "éTÉ": case only. "caffè" with the filter word "È": not filtered.
  const bool result =
      pv::watch::FindChanges({"\xC9t\xE9"}, {"\xE9T\xC9", "caff\xE8", "ete"}, added, {"\xC8"});
  pv::platform::SelectSystemCodePage(before);
  EXPECT_TRUE(result);
  EXPECT_EQ(added, (Lines{"caff\xE8", "ete"}));
}

}  // namespace

namespace {

// Keys are made only for what byte equality cannot settle; the answer is the comparison's
// either way (the lines no old line's key equals, in their order).
struct KeyCountCase {
  const char* name;
  Lines oldLines, newLines;
  std::size_t keys;  // where LineKeys::AsciiCaseOnly(): old texts needed, each once, and missed lines
};

void PrintTo(const KeyCountCase& c, std::ostream* os) {
  *os << c.name;
}

Lines ByEveryKey(const Lines& oldLines, const Lines& newLines) {
  pv::platform::LineKeys keys("");
  std::set<std::string> oldKeys;
  for (const auto& line : oldLines) oldKeys.insert(keys.Key(line));
  Lines added;
  for (const auto& line : newLines)
    if (!oldKeys.contains(keys.Key(line))) added.push_back(line);
  return added;
}

class FindChangesKeysTest : public ::testing::TestWithParam<KeyCountCase> {};

TEST_P(FindChangesKeysTest, KeysOnlyForLinesThatMissed) {
  const KeyCountCase& c = GetParam();
  const Lines expected = ByEveryKey(c.oldLines, c.newLines);
  std::size_t missed = 0;
  for (const auto& line : c.newLines)
    missed += std::find(c.oldLines.begin(), c.oldLines.end(), line) == c.oldLines.end();
  const std::size_t oldTexts = std::set<std::string>(c.oldLines.begin(), c.oldLines.end()).size();
  using pv::watch::TMatchBy;
  for (const TMatchBy by : {TMatchBy::kKeys, TMatchBy::kPairs, TMatchBy::kChosen}) {
    SCOPED_TRACE(static_cast<int>(by));
    pv::platform::LineKeys keys("");
    Lines added;
    EXPECT_EQ(pv::watch::FindChanges(c.oldLines, c.newLines, added, {}, nullptr, &keys, by),
              !expected.empty());
    EXPECT_EQ(added, expected);
    // Without the ASCII shortcut (Windows' order), every old text is keyed once a line missed.
    const std::size_t unnarrowed = missed == 0 || oldTexts == 0 ? 0 : oldTexts + missed;
    const std::size_t needed = keys.AsciiCaseOnly() ? c.keys : unnarrowed;
    if (by == TMatchBy::kKeys) {
      EXPECT_EQ(keys.KeysMade(), needed);
      EXPECT_EQ(keys.Comparisons(), 0u);
    } else {
      // A handful of lines is compared pair by pair: no key, and each missed line with at most
      // the old texts the keys would have been made for.
      EXPECT_EQ(keys.KeysMade(), 0u);
      EXPECT_LE(keys.Comparisons(), needed == 0 ? 0 : missed * (needed - missed));
      EXPECT_EQ(keys.Comparisons() == 0, needed == 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindChangesKeysTest,
    ::testing::Values(KeyCountCase{"SameLinesSameOrder", {"a", "b", "c"}, {"a", "b", "c"}, 0},
                      KeyCountCase{"SameLinesMoved", {"a", "b", "c"}, {"c", "a"}, 0},
                      KeyCountCase{"RepeatedLines", {"a", "a"}, {"a", "a", "a"}, 0},
                      KeyCountCase{"PrefixOfTheSnapshot", {"a", "b"}, {"a"}, 0},
                      KeyCountCase{"EmptySnapshot", {}, {"a", "a"}, 0},
                      // "Foo" is matched by its bytes, yet "foo" needs its key; "bar" cannot match.
                      KeyCountCase{"CaseOfAMatchedLine", {"Foo", "bar"}, {"Foo", "foo"}, 2},
                      KeyCountCase{"NoOldLineFoldsToTheNewOne", {"x", "y", "x"}, {"x", "new", "y"}, 0},
                      KeyCountCase{"OneOfSeveralFolds", {"a", "B", "c"}, {"a", "A", "b", "d"}, 5},
                      // Letters outside ASCII may equal ASCII ones in the order (fullwidth A).
                      KeyCountCase{"OldLineOutsideAscii", {"\xEF\xBC\xA1", "b"}, {"A", "b"}, 2},
                      KeyCountCase{"NewLineOutsideAscii", {"a", "b", "c"}, {"a", "\xC3\xA9", "B"}, 5},
                      KeyCountCase{
                          "ControlCharacterIsNotPrintable", {"ab", "x"}, {std::string("a\x01") + "b"}, 3}),
    [](const ::testing::TestParamInfo<KeyCountCase>& info) { return std::string(info.param.name); });

// Lines that the comparison calls equal though their bytes differ, or calls apart though they
// look alike: both ways of matching them must give the answer of the lines' keys.
const std::vector<std::string> kTrickyLines = {
    "cafe",
    "CAFE",
    "caf\xC3\xA9",
    "CAF\xC3\x89",
    "caf\xC3\xA8",
    "Cafe\xCC\x81",  // e + combining acute
    "co\xC2\xADoperate",
    "cooperate",
    "COOPERATE",
    "co-operate",  // soft hyphen
    "a\xE2\x80\x8D"
    "b",
    "ab",
    "a\xE2\x80\x8C"
    "b",
    "AB",
    "a b",  // ZWJ, ZWNJ
    "\xEF\xBC\xA1\xEF\xBC\xA2",
    "\xEF\xBD\x81\xEF\xBD\x82",  // fullwidth AB, ab
    "stra\xC3\x9F"
    "e",
    "STRASSE",
    "strasse",
    "\xC3\x85ngstr\xC3\xB6m",
    "\xE2\x84\xAB"
    "ngstr\xC3\xB6m",
    "\xC4\xB1",
    "I",
    "i",
    "\xC4\xB0",
    "",
    " ",
    "\xC2\xA0",
    "x\x01",
    "x",
    "\xE6\x97\xA5\xE6\x9C\xAC",
    "\xEF\xBE\x8A",
    "\xE3\x83\x8F",  // CJK, halfwidth and full katakana ha
};

// Each tricky line as the only new line against the others as old lines, and every pair.
TEST(FindChanges, PairsAnswerAsKeysOnTrickyLines) {
  using pv::testsupport::SystemLines;
  using pv::watch::TMatchBy;
  const Lines lines = SystemLines(kTrickyLines);
  std::size_t equalPairs = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = 0; j < lines.size(); ++j) {
      if (lines[i] == lines[j]) continue;
      pv::platform::LineKeys keys;
      Lines byKeys, byPairs;
      const bool keysFound =
          pv::watch::FindChanges({lines[j]}, {lines[i]}, byKeys, {}, nullptr, &keys, TMatchBy::kKeys);
      const bool pairsFound =
          pv::watch::FindChanges({lines[j]}, {lines[i]}, byPairs, {}, nullptr, &keys, TMatchBy::kPairs);
      EXPECT_EQ(pairsFound, keysFound) << i << " " << j;
      EXPECT_EQ(byPairs, byKeys) << i << " " << j;
      equalPairs += !keysFound;
    }
    Lines others = lines;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    Lines byKeys, byPairs;
    pv::watch::FindChanges(others, {lines[i]}, byKeys, {}, nullptr, nullptr, TMatchBy::kKeys);
    pv::watch::FindChanges(others, {lines[i]}, byPairs, {}, nullptr, nullptr, TMatchBy::kPairs);
    EXPECT_EQ(byPairs, byKeys) << i;
  }
  // The table holds lines that are equal with other bytes, and not only those.
  EXPECT_GT(equalPairs, 8u);
  EXPECT_LT(equalPairs, lines.size() * (lines.size() - 1) / 2);
}

// Random lines of the same pieces, many of them equal to others: the two ways agree line for
// line, in the C locale's UTF-8 and (on Linux) in a single-byte code page.
TEST(FindChanges, PairsAnswerAsKeysOnRandomLines) {
  using pv::watch::TMatchBy;
  const std::vector<std::string> pieces = {
      "a", "A", "\xC3\xA9", "\xC3\x89", "e\xCC\x81", "\xC2\xAD", "\xE2\x80\x8D", "\xEF\xBC\xA1",
      " ", "-", "b",        "\xC3\x9F", "ss"};
  std::vector<std::string> codePages = {""};
#ifdef __linux__
  codePages.push_back("windows-1252");
#endif
  const std::string before = pv::platform::SystemCodePageName();
  for (const std::string& codePage : codePages) {
    if (!codePage.empty()) {
      ASSERT_TRUE(pv::platform::SelectSystemCodePage(codePage));
    }
    std::srand(23);
    std::size_t equalByKeys = 0, comparisons = 0;
    for (int round = 0; round < 200; ++round) {
      const auto randomLines = [&](int count) {
        Lines utf8;
        for (int n = 0; n < count; ++n) {
          std::string line;
          for (int k = std::rand() % 4; k >= 0; --k)
            line += pieces[static_cast<std::size_t>(std::rand()) % pieces.size()];
          utf8.push_back(line);
        }
        return pv::testsupport::SystemLines(utf8);
      };
      const Lines oldLines = randomLines(1 + std::rand() % 12), newLines = randomLines(1 + std::rand() % 6);
      pv::platform::LineKeys keys;
      Lines byKeys, byPairs;
      pv::watch::FindChanges(oldLines, newLines, byKeys, {}, nullptr, &keys, TMatchBy::kKeys);
      pv::watch::FindChanges(oldLines, newLines, byPairs, {}, nullptr, &keys, TMatchBy::kPairs);
      ASSERT_EQ(byPairs, byKeys) << codePage << " round " << round;
      EXPECT_EQ(ByEveryKey(oldLines, newLines), byKeys);
      for (const auto& line : newLines)
        equalByKeys += std::find(oldLines.begin(), oldLines.end(), line) == oldLines.end() &&
                       std::find(byKeys.begin(), byKeys.end(), line) == byKeys.end();
      comparisons = keys.Comparisons();
    }
    pv::platform::SelectSystemCodePage(before);
    // Lines matched by the comparison alone, not by their bytes.
    EXPECT_GT(equalByKeys, 10u) << codePage;
    EXPECT_GT(comparisons, 0u);
  }
}

// Pair by pair while the pairs are few; a page whose lines mostly missed goes by keys, whose
// work grows with the lines and not with their product.
TEST(FindChanges, ManyMissedLinesGoByKeys) {
  Lines oldLines, fewChanged, allChanged;
  for (int i = 0; i < 100; ++i) {
    oldLines.push_back(pv::testsupport::SystemText("caf\xC3\xA9 " + std::to_string(i)));
    allChanged.push_back(pv::testsupport::SystemText("caf\xC3\xA8 " + std::to_string(i)));
  }
  fewChanged = oldLines;
  for (int i = 0; i < 3; ++i)
    fewChanged[static_cast<std::size_t>(i * 40)] = allChanged[static_cast<std::size_t>(i)];
  pv::platform::LineKeys few, all;
  Lines added;
  EXPECT_TRUE(pv::watch::FindChanges(oldLines, fewChanged, added, {}, nullptr, &few));
  EXPECT_EQ(added.size(), 3u);
  EXPECT_EQ(few.KeysMade(), 0u);
  EXPECT_EQ(few.Comparisons(), 3u * 100u);
  added.clear();
  EXPECT_TRUE(pv::watch::FindChanges(oldLines, allChanged, added, {}, nullptr, &all));
  EXPECT_EQ(added, allChanged);
  EXPECT_EQ(all.KeysMade(), 200u);
  EXPECT_EQ(all.Comparisons(), 0u);
}

#ifdef __linux__
// Whether this process maps a library whose name holds `name`.
bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// ICU's collators come into a process (the death test's own, started afresh) only with the
// first key a comparison needs: not for lines byte-equal to old ones, nor for printable ASCII
// that no old line equals but for case in the C locale's root order.
TEST(FindChangesDeathTest, LoadsIcuOnlyForAKey) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Lines added;
        int failed = 0;
        if (Mapped("libicu")) failed = 1;
        if (!failed && (pv::watch::FindChanges({"a", "b"}, {"b", "a"}, added, {}) || Mapped("libicu")))
          failed = 2;
        if (!failed && (!pv::watch::FindChanges({"x"}, {"new"}, added, {}) || Mapped("libicu"))) failed = 3;
        if (!failed && (pv::watch::FindChanges({"Foo"}, {"foo"}, added, {}) || !Mapped("libicui18n")))
          failed = 4;
        std::_Exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
