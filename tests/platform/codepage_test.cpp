#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pv::platform {
namespace {

TEST(CodePageTest, CLocaleCountsAsUtf8) {
  // The test program never calls setlocale, so it runs in the C locale.
  EXPECT_EQ(SystemCodePageName(), "UTF-8");
  EXPECT_EQ(WidenSystem("caf\xc3\xa9"), u"caf\u00e9");
  EXPECT_EQ(NarrowSystem(u"caf\u00e9"), "caf\xc3\xa9");
}

TEST(CodePageTest, Windows1252WidensLikeWindows) {
  const struct {
    unsigned char byte;
    char16_t unit;
  } cases[] = {
      {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
      {0x90, 0x0090}, {0x92, 0x2019}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0},
      {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x00, 0x0000},
  };
  for (const auto& c : cases) {
    std::u16string out;
    ASSERT_TRUE(Widen("windows-1252", std::string(1, static_cast<char>(c.byte)), out));
    EXPECT_EQ(out, std::u16string(1, c.unit)) << int(c.byte);
  }
}

TEST(CodePageTest, Windows1252RoundTripsEveryByte) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  std::u16string wide;
  std::string back;
  ASSERT_TRUE(Widen("windows-1252", bytes, wide));
  EXPECT_EQ(wide.size(), 256u);
  ASSERT_TRUE(Narrow("windows-1252", wide, back));
  EXPECT_EQ(back, bytes);
}

TEST(CodePageTest, NarrowWritesQuestionMarkWithoutBestFit) {
  const struct {
    const char* codePage;
    std::u16string text;
    std::string expected;
  } cases[] = {
      {"windows-1252", u"\u20ac\u0081\u2019", "\x80\x81\x92"},
      {"windows-1252", u"\u0100x", "?x"},        // best fit would give 'A'
      {"windows-1252", u"\uff21", "?"},          // fullwidth A, best fit would give 'A'
      {"windows-1252", u"\u221e", "?"},          // best fit would give '8'
      {"windows-1252", u"a\U0001F600b", "a?b"},  // a pair is one character
      {"windows-1252",
       u"a\xd800"
       u"b",
       "a?b"},                             // lone high surrogate
      {"windows-1252", u"a\xdc00", "a?"},  // lone low surrogate at the end
      // Characters that are ignorable in Unicode are still characters the page lacks.
      {"windows-1252", u"a\u200bb\u200e", "a?b?"},
      {"windows-1252", u"\ufeffx", "?x"},
      {"windows-1252", u"x\U000E0100", "x?"},
      {"UTF-8", u"a\U0001F600", "a\xf0\x9f\x98\x80"},
      {"UTF-8",
       u"a\xd800"
       u"b",
       "a?b"},
      {"UTF-8", u"\xdfff", "?"},
      {"UTF-8", u"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "junk";
    ASSERT_TRUE(Narrow(c.codePage, c.text, out));
    EXPECT_EQ(out, c.expected) << c.codePage << " " << c.expected;
  }
}

TEST(CodePageTest, Utf8WidensInvalidSequencesPerMaximalSubpart) {
  const struct {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"\xef\xbb\xbfx", u"\ufeffx"},  // the byte-order mark stays
      {"a\xe2\x82"
       "b",
       u"a\ufffdb"},                            // truncated sequence: one
      {"\xf0\x80\x80", u"\ufffd\ufffd\ufffd"},  // F0 80 is never valid: three
      {"\xc0\xaf", u"\ufffd\ufffd"},            // overlong
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // encoded surrogate
      {"\xff", u"\ufffd"},
      {"\xe2\x82", u"\ufffd"},  // truncated at the end
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"", u""},
  };
  for (const auto& c : cases) {
    std::u16string out = u"junk";
    ASSERT_TRUE(Widen("UTF-8", c.bytes, out));
    EXPECT_EQ(out, c.expected);
  }
}

// Shift_JIS as code page 932 of Windows reads it, whichever label names it: the controls as
// themselves (ICU's table swaps 0x1A, 0x1C and 0x7F), 0x80 as U+0080, 0xA0 and 0xFD to 0xFF
// as the private characters Windows gives them; as trail bytes they stay part of their pair.
TEST(CodePageTest, ShiftJisReadsAsWindowsCodePage932) {
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\x1A", u"\u001A"},  {"\x1C", u"\u001C"},
      {"\x7F", u"\u007F"},  {"\x80", u"\u0080"},
      {"\xA0", u"\uF8F0"},  {"\xFD\xFE\xFF", u"\uF8F1\uF8F2\uF8F3"},
      {"\x5C\x7E", u"\\~"}, {"a\x1A\x82\xA0\x81\x80\x7F\xB1z", u"a\u001A\u3042\u00F7\u007F\uFF71z"},
  };
  for (const char* label : {"shift_jis", "windows-31j", "cp932"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(label) + " " + testing::PrintToString(c.bytes));
      std::u16string wide;
      ASSERT_TRUE(Widen(label, c.bytes, wide));
      EXPECT_EQ(wide, c.text);
      std::string narrow;
      ASSERT_TRUE(Narrow(label, c.text, narrow));
      EXPECT_EQ(narrow, c.bytes);
    }
  }
  // The same as the system code page, and as a page's declared encoding.
  ASSERT_TRUE(SelectSystemCodePage("shift_jis"));
  EXPECT_EQ(WidenSystem(cases[7].bytes), cases[7].text);
  EXPECT_EQ(NarrowSystem(cases[7].text), cases[7].bytes);
  ASSERT_TRUE(SelectSystemCodePage("UTF-8"));
  EXPECT_EQ(WidenPage(cases[7].bytes, "shift_jis"), cases[7].text);
}

TEST(CodePageTest, UnknownNamesChangeNothing) {
  std::u16string wide = u"junk";
  std::string narrow = "junk";
  EXPECT_FALSE(Widen("no-such-code-page", "abc", wide));
  EXPECT_FALSE(Narrow("no-such-code-page", u"abc", narrow));
  EXPECT_TRUE(wide.empty());
  EXPECT_TRUE(narrow.empty());
  const std::string before = SystemCodePageName();
  EXPECT_FALSE(SelectSystemCodePage("no-such-code-page"));
  EXPECT_EQ(SystemCodePageName(), before);
}

TEST(CodePageTest, SelectedCodePageIsUsedByTheSystemCalls) {
  ASSERT_TRUE(SelectSystemCodePage("windows-1252"));
  EXPECT_EQ(SystemCodePageName(), "windows-1252");
  EXPECT_EQ(WidenSystem("\x80\xe9"), u"\u20ac\u00e9");
  EXPECT_EQ(NarrowSystem(u"\u20ac\u00e9\u0100"), "\x80\xe9?");
  ASSERT_TRUE(SelectSystemCodePage("UTF-8"));
  EXPECT_EQ(WidenSystem("\xc3\xa9"), u"\u00e9");
  EXPECT_EQ(NarrowSystem(u"\u00e9"), "\xc3\xa9");
}

// The system calls convert UTF-8 without a converter; they must give exactly what ICU's
// converter gives, for valid text and for every kind of damage, also inside long ASCII runs.
TEST(CodePageTest, SystemUtf8AgreesWithTheConverter) {
  ASSERT_TRUE(SelectSystemCodePage("UTF-8"));
  std::mt19937 random(20261222);
  // Bytes drawn from the places where UTF-8 decoding changes its mind.
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                       0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                       0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(random() % 24, '\0');
    for (char& b : bytes) {
      b = random() % 2 ? 'a' : static_cast<char>(interesting[random() % sizeof interesting]);
    }
    std::u16string expected;
    ASSERT_TRUE(Widen("UTF-8", bytes, expected));
    ASSERT_EQ(WidenSystem(bytes), expected) << testing::PrintToString(bytes);
  }
  const char16_t units[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                            0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF};
  for (int round = 0; round < 20000; ++round) {
    std::u16string text(random() % 16, u'\0');
    for (char16_t& u : text) u = random() % 2 ? u'a' : units[random() % (sizeof units / sizeof units[0])];
    std::string expected;
    ASSERT_TRUE(Narrow("UTF-8", text, expected));
    ASSERT_EQ(NarrowSystem(text), expected) << round;
  }
}

// A narrowed line keeps only its bytes: lines are most of what a page's conversion holds, and
// the memory budget charges their room. Mixes of one-, two-, three- and four-byte characters,
// long enough to live on the heap.
TEST(CodePageTest, NarrowedTextHoldsItsSize) {
  const std::string before = SystemCodePageName();
  const std::u16string pieces[] = {u"a", u"\u00e9", u"\u20ac", u"\U0001F600", u"\u3042", u"\xD800"};
  for (const char* page : {"UTF-8", "windows-1252", "windows-932"}) {
    ASSERT_TRUE(SelectSystemCodePage(page));
    for (std::size_t mix = 0; mix < std::size(pieces); ++mix) {
      std::u16string text;
      for (int i = 0; i < 200; ++i)
        text += pieces[(mix + static_cast<std::size_t>(i % 3)) % std::size(pieces)];
      const std::string narrow = NarrowSystem(text);
      EXPECT_LE(narrow.capacity(), narrow.size() + 16) << page << " " << mix;
    }
  }
  SelectSystemCodePage(before);
}

TEST(CodePageTest, ThreadsConvertAtTheSameTime) {
  // Each thread alternates two code pages while the system one is switched under it; every
  // result must be the right one for the code page the call named.
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 500; ++i) {
        std::u16string wide;
        std::string narrow;
        if (!Widen("windows-1252", "\x80", wide) || wide != u"\u20ac") ++wrong[t];
        if (!Narrow("UTF-8", u"\u20ac", narrow) || narrow != "\xe2\x82\xac") ++wrong[t];
        const std::u16string system = WidenSystem("A\xe9");
        if (system != u"A\u00e9" && system != u"A\ufffd") ++wrong[t];
        if (t == 0) SelectSystemCodePage(i % 2 ? "UTF-8" : "windows-1252");
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace
}  // namespace pv::platform
