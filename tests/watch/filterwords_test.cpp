// The filter-word matcher, and the stop request of the comparison that uses it.
#include "watch/FilterWords.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Cancel.h"
#include "watch/ChangeDetector.h"

namespace pv::watch {
namespace {

using Lines = std::vector<std::string>;

// Each row builds its own matcher and asks it about one line. A word counts anywhere in the line,
// so "art" hits "party". The overlap rows catch a search that loses a partial match: with "abcx"
// and "bcd" on "abcd", the first word fails at the very "d" that completes the second.
TEST(FilterWordsTest, FindsAnyWordAsASubstringWithOnlyAToZFolded) {
  const struct {
    const char* name;
    Lines words;
    // Built with an explicit length in the NUL row, where a plain literal would end at the NUL.
    std::string line;
    bool filtered;
  } cases[] = {
      {"no words", {}, "anything", false},
      {"only empty words", {"", ""}, "anything", false},
      {"an empty word beside a real one", {"", "zz"}, "a zz b", true},
      {"an empty word matches nothing beside a real one", {"zz", ""}, "a z b", false},
      {"inside a word", {"art"}, "The party starts", true},
      {"upper-case word", {"ART"}, "the party", true},
      {"upper-case line", {"art"}, "THE PARTY", true},
      {"absent", {"art"}, "the pa rty", false},
      {"at the very start", {"the"}, "the end", true},
      {"at the very end", {"end"}, "the end", true},
      {"the whole line", {"abc"}, "abc", true},
      {"longer than the line", {"abcd"}, "abc", false},
      {"overlapping words, the second found", {"abcx", "bcd"}, "abcd", true},
      {"a word that is a suffix of another", {"xabc", "bc"}, "zabc", true},
      {"a word inside the start of a longer one", {"abcx", "bc"}, "abcd", true},
      {"a word that is a prefix of another", {"ab", "abcde"}, "zab", true},
      {"a suffix found after a failed longer word", {"aab", "ab"}, "aaab", true},
      {"one of many, only the last", {"one", "two", "three", "four"}, "a four b", true},
      {"a restart in the middle of a match", {"aaab"}, "aaaab", true},
      {"near misses only", {"abcd", "bcde"}, "abcebcdx", false},
      {"repeated word", {"ab", "ab", "AB"}, "xaby", true},
      {"letters of 0x80 and above are not folded", {"\xC3\x88"}, "\xC3\xA8", false},
      {"bytes of 0x80 and above match themselves", {"\xC3\xA8t\xE9"}, "x\xC3\xA8T\xE9y", true},
      {"0xFF", {"\xFF"}, "a\xFF", true},
      {"folding stops at Z", {"["}, "{", false},
      {"@ is not a", {"@"}, "`", false},
      {"a NUL byte inside", {std::string("a\0b", 3)}, std::string("xa\0by", 5), true},
  };
  // The bytes "[" and "{" lie 0x20 apart, just as "A" and "a" do, so folding that bit without
  // checking the range would fail here.
  for (const auto& c : cases) {
    EXPECT_EQ(TFilterWords(c.words).Filters(c.line), c.filtered) << c.name;
  }
}

// Against the plain word-by-word search on random words and lines over a small alphabet, where
// overlaps, shared prefixes and suffixes abound.
TEST(FilterWordsTest, AgreesWithTheWordByWordSearch) {
  // The "z" must not be swapped for a hex digit such as "a", which the escape before it would
  // swallow.
  const std::string alphabet = "abAB\x80\xC3z";
  // The fixed seed repeats the same words and lines on every run, so a reported round can be
  // replayed.
  std::mt19937 random(20);
  // The bound is inclusive: text(4) takes random() % 5 and gives 0 to 4 bytes, so empty words
  // occur too.
  const auto text = [&](int most) {
    std::string s(static_cast<std::size_t>(random() % static_cast<unsigned>(most + 1)), ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    Lines words(random() % 8);
    for (auto& word : words) word = text(4);
    // One matcher answers 30 lines, so an answer that depended on earlier calls would show up.
    const TFilterWords matcher(words);
    for (int i = 0; i < 30; ++i) {
      const std::string line = text(12);
      const std::string lower = platform::LowerAscii(line);
      bool expected = false;
      for (const auto& word : words) {
        // find() locates an empty string in every line, so empty words are skipped to match
        // nothing.
        if (!word.empty() && lower.find(platform::LowerAscii(word)) != std::string::npos) expected = true;
      }
      ASSERT_EQ(matcher.Filters(line), expected) << "line '" << line << "', round " << round;
    }
  }
}

TEST(FilterWordsTest, AStopRequestEndsTheComparisonWithNothingReported) {
  // Enough lines that the request is looked at in the middle, not only at the end.
  Lines newLines;
  for (int i = 0; i < 20000; ++i) newLines.push_back("new line number " + std::to_string(i));
  platform::CancelToken stop;
  Lines added;
  // The token is passed but not yet raised: the comparison runs through and, as no line contains
  // "zzz", adds all 20000.
  EXPECT_TRUE(FindChanges({}, newLines, added, {"zzz"}, &stop));
  EXPECT_EQ(added.size(), newLines.size());

  // Raised before the call, so the result depends on no timing; it stays raised for the last call
  // too.
  stop.Cancel();
  added.clear();
  EXPECT_FALSE(FindChanges({}, newLines, added, {"zzz"}, &stop));
  EXPECT_LT(added.size(), newLines.size());
  added.clear();
  // A single line and no filter words: even the shortest comparison must answer a raised token
  // with false.
  EXPECT_FALSE(FindChanges({}, {"one line"}, added, {}, &stop));
}

}  // namespace
}  // namespace pv::watch
