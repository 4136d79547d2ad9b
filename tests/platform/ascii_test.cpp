#include "platform/Ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pv::platform {
namespace {

TEST(Ascii, OnlyAToZChangeCase) {
  // The neighbours of both letter ranges, the 8-bit capitals of Latin-1 and UTF-8 lead bytes,
  // and, in UTF-16, the Latin-1, Greek and full-width capitals all stay as they are.
  EXPECT_EQ(LowerAscii(std::string_view("@AZ[`az{\xC9\xC3\x80")), "@az[`az{\xC9\xC3\x80");
  std::u16string wide = u"@AZ[`az{\u00C9\u0391\uFF21";
  LowerAsciiInPlace(wide);
  EXPECT_EQ(wide, u"@az[`az{\u00C9\u0391\uFF21");
  // A unit whose low byte is a capital letter is no capital letter.
  EXPECT_EQ(LowerAscii(char16_t{0x0141}), char16_t{0x0141});
}

TEST(Ascii, ComparesIgnoringOnlyAsciiCase) {
  struct {
    std::string_view A, B;
    bool Equal;
  } cases[] = {
      {"HTTP", "http", true},   {"Http", "httP", true},   {"", "", true},
      {"http", "https", false}, {"https", "http", false}, {"\xC9t\xC9", "\xE9t\xE9", false},
      {"a@", "a`", false},      {"[", "{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.A, c.B), c.Equal) << c.A << " / " << c.B;
  }
  EXPECT_TRUE(EqualsIgnoringAsciiCase(std::u16string_view(u"DocType"), std::u16string_view(u"DOCTYPE")));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(std::u16string_view(u"\u00C9"), std::u16string_view(u"\u00E9")));
  EXPECT_TRUE(StartsWithIgnoringAsciiCase("HTTPS://x", "https://"));
  EXPECT_FALSE(StartsWithIgnoringAsciiCase("http:/", "http://"));
}

}  // namespace
}  // namespace pv::platform
