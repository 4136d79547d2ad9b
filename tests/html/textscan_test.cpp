#include "html/TextScan.h"

#include <gtest/gtest.h>

#include <string>

namespace pv::html {
namespace {

// The four-at-a-time test must neither miss a unit nor report one that is not there, also
// for the units next to the one looked for and those with the lane's high bit set.
TEST(TextScan, FindEitherStopsAtTheFirstOfEitherUnitOnly) {
  const char16_t fillers[] = {u'a', 0x0000, 0x0001, 0x003B, 0x003D, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0x013C};
  for (const char16_t target : {u'<', u'\0', char16_t{0x8000}, char16_t{0xFFFF}}) {
    for (const char16_t filler : fillers) {
      if (filler == target || filler == u'&') continue;
      for (size_t length = 0; length <= 11; ++length) {
        const std::u16string plain(length, filler);
        for (size_t from = 0; from <= length; ++from) {
          EXPECT_EQ(FindEither(plain, from, target, u'&'), length);
        }
        for (size_t at = 0; at < length; ++at) {
          std::u16string text = plain;
          text[at] = target;
          for (size_t from = 0; from <= length; ++from) {
            const size_t expected = from <= at ? at : length;
            EXPECT_EQ(FindEither(text, from, target, u'&'), expected)
                << "target " << int{target} << " filler " << int{filler} << " at " << at << " from " << from;
          }
          text[at] = u'&';
          EXPECT_EQ(FindEither(text, 0, target, u'&'), at);
        }
      }
    }
  }
}

TEST(TextScan, WhiteSpaceIsTabLfCrAndSpaceOnly) {
  for (char32_t c = 0; c < 0x3000; ++c) {
    const bool expected = c == 9 || c == 10 || c == 13 || c == 32;
    EXPECT_EQ(IsWhiteSpace(static_cast<char16_t>(c)), expected) << int(c);
  }
}

}  // namespace
}  // namespace pv::html
