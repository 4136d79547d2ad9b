/*
 * Checks the table that numbers HTML element names from 1 to 91, the tag sets built on those
 * numbers, and the list of URL schemes. The tests only read the shared HtmlTagList and URLSchemes
 * objects. The one test that adds schemes fills a list of its own, so no test depends on what
 * another has done.
 */
#include "html/HtmlTags.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace pv::html {
namespace {

// The 91 elements in the order of their numbers, 1 first.
constexpr const char* kNamesByNumber =
    "a abbr acronym address applet area b base basefont bdo big blockquote body br button caption center "
    "cite code col colgroup dd del dfn dir div dl dt em fieldset font form frame frameset h1 h2 h3 h4 h5 h6 "
    "head hr html i iframe img input ins isindex kbd label legend li link map menu meta noframes noscript "
    "object ol optgroup option p param pre q s samp script select small span strike strong style sub sup "
    "table tbody td textarea tfoot th thead title tr tt u ul var";

// Turns each char into one UTF-16 unit without decoding, which is right only for ASCII such as the
// element names.
std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

TEST(HtmlTagsTest, EveryNameYieldsItsNumber) {
  std::istringstream in(kNamesByNumber);
  std::string name;
  int32_t number = 0;
  while (in >> name) {
    ++number;
    const THtmlTag& tag = HtmlTagList.LookupTag(Wide(name));
    EXPECT_EQ(tag.Number, number) << name;
    EXPECT_EQ(tag.Name, Wide(name));
    EXPECT_EQ(TagNumber(name), number) << name;
    // Item counts from 0 and numbers from 1: "a" has number 1 and stands at Item(0).
    EXPECT_EQ(HtmlTagList.Item(number - 1).Number, number);
  }
  // Catches a name lost from the list above, or two names joined because a piece of the literal
  // lacks its trailing space.
  EXPECT_EQ(number, 91);
  EXPECT_EQ(HtmlTagList.Count(), 91);
}

TEST(HtmlTagsTest, SpotNumbers) {
  // Inside static_assert these lookups must work as constant expressions, so a wrong number stops
  // the build.
  static_assert(TagNumber("a") == 1 && TagNumber("h1") == 35 && TagNumber("h6") == 40);
  static_assert(TagNumber("head") == 41 && TagNumber("html") == 43 && TagNumber("var") == 91);
  EXPECT_EQ(HtmlTagList.LookupTag(u"h3").Number, 37);
  EXPECT_EQ(HtmlTagList.LookupTag(u"b").Number, 7);
  EXPECT_EQ(HtmlTagList.LookupTag(u"base").Number, 8);
}

TEST(HtmlTagsTest, NamesNotInTheTableYieldTheFallbackRow) {
  // Near misses: other case, stray spaces, beginnings and extensions of real names, and units
  // beyond ASCII. The name with a NUL needs its explicit length, since a plain literal would end
  // at the NUL and become the valid "a".
  const std::u16string cases[] = {
      u"",        u"H1",   u"Body", u" a", u"a ",     u"hx",      u"bodyy",
      u"h",       u"htm",  u"zzz",  u"aa", u"\u00e0", u"a\u0300", std::u16string(u"a\0", 2),
      u"b\u0100", u"?xml",
  };
  for (const std::u16string& name : cases) {
    const THtmlTag& tag = HtmlTagList.LookupTag(name);
    // Compares addresses: every miss must give the one fallback row, not an equal copy.
    EXPECT_EQ(&tag, &HtmlTagList.FallbackTag());
    EXPECT_EQ(tag.Number, 0);
    EXPECT_TRUE(tag.Name.empty());
  }
  EXPECT_EQ(TagNumber("H1"), 0);
  EXPECT_EQ(TagNumber(""), 0);
}

TEST(HtmlTagsTest, TagSets) {
  constexpr TTagSet heads = TagSetOf({"h1", "h2", "head"});
  // h1, h2 and head are 35, 36 and 41; h3, which is 37, was left out. Number 0 means an unknown
  // name, so it must not be in the set.
  static_assert(heads.Has(35) && heads.Has(36) && heads.Has(41) && !heads.Has(37) && !heads.Has(0));
  constexpr TTagSet high = TagSetOf({"var", "ul"});
  static_assert(high.Has(91) && high.Has(90) && !high.Has(89));
  static_assert((heads | high).Has(91) && (heads | high).Has(35));
  static_assert((heads | high) == TagSetOf({"h1", "h2", "head", "ul", "var"}));
  EXPECT_FALSE(TTagSet{}.Has(127));
  EXPECT_TRUE(TTagSet{127}.Has(127));
  // 128 is just past the highest number tested as a member and must not wrap round to 0.
  EXPECT_FALSE(TTagSet{128}.Has(0));
  EXPECT_THROW(TagSetOf({"p", "blink"}), std::invalid_argument);
}

TEST(URLSchemesTest, StartUpList) {
  const std::vector<std::string> expected = {"http", "https", "ftp", "mailto", "news", "nntp", "gopher"};
  ASSERT_EQ(URLSchemes.Count(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < URLSchemes.Count(); ++i) EXPECT_EQ(URLSchemes.Item(i), expected[i]);
  // The longest schemes, "mailto" and "gopher", have six letters.
  EXPECT_EQ(URLSchemes.MaxLen(), 6);
}

TEST(URLSchemesTest, IsScheme) {
  const struct {
    const char* text;
    bool known;
  } cases[] = {
      {"http", true}, {"HTTP", true}, {"Https", true},   {"gopher", true},      {"nntp", true},
      {"", false},    {"htt", false}, {"https ", false}, {"javascript", false}, {"file", false},
  };
  for (const auto& c : cases) EXPECT_EQ(URLSchemes.IsScheme(c.text), c.known) << c.text;
}

TEST(URLSchemesTest, GetScheme) {
  // The scheme comes back as the URL spells it, so "HTTPS" keeps its capitals.
  const struct {
    const char* url;
    const char* scheme;
  } cases[] = {
      {"http://example.org/", "http"},
      {"HTTPS://example.org/", "HTTPS"},
      {"mailto:someone@example.org", "mailto"},
      {"gopher://example.org", "gopher"},  // colon at position 7
      {"javascript:void(0)", ""},          // first colon at position 11
      {"abcdefg:x", ""},                   // colon at position 8
      {"example.org/index.html", ""},
      {"", ""},
      {":http", ""},
      {"www:http://x", ""},  // the first colon decides
      {"page.html?a=http://x", ""},
      {"news:", "news"},
      {"ftp:", "ftp"},
  };
  for (const auto& c : cases) EXPECT_EQ(URLSchemes.GetScheme(c.url), c.scheme) << c.url;
}

TEST(URLSchemesTest, AddRaisesMaxLenAndKeepsOrder) {
  TURLSchemes schemes;
  EXPECT_EQ(schemes.MaxLen(), 0);
  EXPECT_EQ(schemes.GetScheme("http://x"), "");
  EXPECT_EQ(schemes.Add("ftp"), 0);
  EXPECT_EQ(schemes.Add("javascript"), 1);
  // A shorter scheme must not lower MaxLen, which stays at the 10 letters of "javascript".
  EXPECT_EQ(schemes.Add("ab"), 2);
  EXPECT_EQ(schemes.MaxLen(), 10);
  EXPECT_EQ(schemes.Item(1), "javascript");
  EXPECT_EQ(schemes.GetScheme("JavaScript:go()"), "JavaScript");
  EXPECT_EQ(schemes.GetScheme("http://x"), "");
}

}  // namespace
}  // namespace pv::html
