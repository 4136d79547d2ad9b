#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pv::platform {
namespace {

// What the byte path must give: the UTF-16 round trip of the same bytes.
std::string RoundTrip(std::string_view bytes) {
  std::u16string wide;
  Utf8ToUnicode(bytes, wide);
  std::string back;
  UnicodeToUtf8(wide, back);
  return back;
}

void ExpectLikeTheRoundTrip(std::string_view bytes) {
  std::u16string wide;
  Utf8ToUnicode(bytes, wide);
  std::string cleaned = "kept:";
  AppendUtf8Cleaned(bytes, cleaned);
  const std::string back = RoundTrip(bytes);
  EXPECT_EQ(cleaned, "kept:" + back) << testing::PrintToString(std::string(bytes));
  EXPECT_EQ(Utf16Length(bytes), wide.size()) << testing::PrintToString(std::string(bytes));
  EXPECT_EQ(IsValidUtf8(bytes), back == bytes) << testing::PrintToString(std::string(bytes));
}

TEST(Utf8Bytes, CleanedLengthAndValidityAgreeWithTheRoundTrip) {
  const std::string cases[] = {
      "",
      "plain ASCII, longer than eight bytes",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // two, three and four bytes
      "\xEF\xBB\xBF<p>",                            // the byte-order mark stays
      "a\xE2\x82"
      "b",                 // cut sequence before ASCII: one U+FFFD
      "\xE2\x82",          // cut at the end
      "\xF0\x80\x80",      // F0 80 never starts a character: three
      "\xC0\xAF\xC1",      // overlong lead bytes
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF\xFE\x80\xBF",  // bytes that never start a character
      "12345678\xE9"
      "12345678\xC3\xA9",  // after a block of eight
  };
  for (const std::string& bytes : cases) ExpectLikeTheRoundTrip(bytes);
}

TEST(Utf8Bytes, EveryTwoByteStringAndRandomLongerOnes) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      ExpectLikeTheRoundTrip(std::string{static_cast<char>(a), static_cast<char>(b)});
  std::mt19937 random(23);
  // Mostly bytes that start or continue sequences, some ASCII between them.
  const unsigned char pool[] = {'a',  ' ',  '<',  0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2,
                                0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xC0, 0xFF};
  for (int n = 0; n < 20000; ++n) {
    std::string bytes(1 + random() % 24, '\0');
    for (char& c : bytes) c = static_cast<char>(pool[random() % sizeof pool]);
    ExpectLikeTheRoundTrip(bytes);
  }
}

TEST(Utf8Bytes, AppendedUtf8IsTheNarrowedTextAfterWhatWasThere) {
  std::string out = "x";
  AppendUnicodeAsUtf8(u"\u00e9\U0001F600\xD800!", out);
  std::string narrowed;
  UnicodeToUtf8(u"\u00e9\U0001F600\xD800!", narrowed);
  EXPECT_EQ(out, "x" + narrowed);
  EXPECT_EQ(narrowed, "\xC3\xA9\xF0\x9F\x98\x80?!");
}

}  // namespace
}  // namespace pv::platform
