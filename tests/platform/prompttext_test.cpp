#include "platform/PromptText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pv::platform {
namespace {

// What a box shows of a text under small limits (3 lines of 5 units, a question of up to 4),
// with and without a measure of its font.
TEST(PromptText, ShowsABoundedPartOfItsText) {
  const TPromptLimits limits{3, 5, 4};
  // A font in which "w" takes two units of room and a box row holds six.
  const TPromptFit narrow = [](std::u16string_view line) {
    std::size_t room = 6, n = 0;
    for (char16_t c : line) {
      const std::size_t width = c == u'w' ? 2 : 1;
      if (width > room) break;
      room -= width;
      ++n;
    }
    if (n == line.size()) return n;
    return n > 0 ? n - 1 : 0;  // room for the "…"
  };
  const std::u16string e(1, kPromptEllipsis);
  struct Case {
    const char* What;
    std::string Text;
    TPromptFit Fit;
    std::vector<std::u16string> Lines;
    std::size_t Hidden;
    std::u16string Question;
    bool Whole;
  };
  const Case cases[] = {
      {"every break kind", "a\n\rb\r\n\r\nc\rd\ne?", {}, {u"a", u"b", u""}, 2, u"e?", false},
      {"fits", "ab\r\ncd\r\nQ?", {}, {u"ab", u"cd"}, 0, u"Q?", true},
      {"a long line cut", "abcdefg\r\nQ?", {}, {u"abcde" + e}, 0, u"Q?", false},
      {"a long last line is no question", "a\r\nabcdef", {}, {u"a", u"abcde" + e}, 0, u"", false},
      {"one line: no question", "ok", {}, {u"ok"}, 0, u"", true},
      {"cut to the font's room", "wwww\r\nQ?", narrow, {u"ww" + e}, 0, u"Q?", false},
      {"fits the font as it is", "www\r\nQ?", narrow, {u"www"}, 0, u"Q?", true},
      {"cut by length, then to the room", "wwwwwwww\r\nQ?", narrow, {u"ww" + e}, 0, u"Q?", false},
      {"a 5 MB line", std::string(5 << 20, 'x') + "\r\nQ?", {}, {u"xxxxx" + e}, 0, u"Q?", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TPromptShown shown = CutPrompt(c.Text, limits, c.Fit);
    EXPECT_EQ(shown.Lines, c.Lines);
    EXPECT_EQ(shown.Hidden, c.Hidden);
    EXPECT_EQ(shown.Question, c.Question);
    EXPECT_EQ(shown.Whole, c.Whole);
  }
}

// Where lines wrap, the rows they take count: three rows hold "abc" (two) and "d" (one), and
// a first line is shown even when it takes more rows than there are.
TEST(PromptText, LinesThatWrapCountTheirRows) {
  const TPromptRows rows = [](std::u16string_view line) -> std::size_t { return line.size() >= 3 ? 2 : 1; };
  const TPromptShown three = CutPrompt("abc\r\nd\r\nefg\r\nQ?", {3, 5, 4}, {}, rows);
  EXPECT_EQ(three.Lines, (std::vector<std::u16string>{u"abc", u"d"}));
  EXPECT_EQ(three.Hidden, 1u);
  EXPECT_FALSE(three.Whole);
  const TPromptShown one = CutPrompt("abc\r\nd\r\nQ?", {1, 5, 4}, {}, rows);
  EXPECT_EQ(one.Lines, (std::vector<std::u16string>{u"abc"}));
  EXPECT_EQ(one.Hidden, 1u);
}

TEST(PromptText, ACutNeverSplitsASurrogatePair) {
  // UTF-8 in this test program: U+1F600 is one pair of units, cut after 3 units would split it.
  const TPromptShown shown = CutPrompt("ab\xF0\x9F\x98\x80z", {1, 3, 0});
  ASSERT_EQ(shown.Lines.size(), 1u);
  EXPECT_EQ(shown.Lines[0], u"ab" + std::u16string(1, kPromptEllipsis));
}

TEST(PromptText, HiddenLinesNoticeSaysHowMany) {
  EXPECT_EQ(HiddenLinesNotice(498), u"(altre 498 righe non mostrate)");
}

}  // namespace
}  // namespace pv::platform
