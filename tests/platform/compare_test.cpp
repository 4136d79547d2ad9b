// Comparison keys: equal exactly when the locale's collation ignores only letter case.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CodePage.h"
#include "platform/Compare.h"

namespace {

using pv::platform::LineKeys;

// Two lines and the locale they are keyed in, with `equal` telling whether their keys must match.
// `name` becomes part of the test's name, so it has to be unique in the table and made of letters
// and digits.
struct KeyCase {
  const char* name;
  const char* locale;
  std::string a;
  std::string b;
  bool equal;
};

// gtest finds this overload through the namespace of KeyCase and uses it when it prints a
// parameter. Without it gtest would fall back to dumping the bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class LineKeysTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(LineKeysTest, EqualKeysExactlyForCaseOnlyDifferences) {
  const KeyCase& c = GetParam();
  LineKeys keys(c.locale);
  // Compares in both directions: a key that drops accents or spaces fails the rows marked false,
  // and one that keeps case fails those marked true.
  EXPECT_EQ(keys.Key(c.a) == keys.Key(c.b), c.equal);
  // A key depends on the line alone, not on what was keyed before.
  EXPECT_EQ(keys.Key(c.a), keys.Key(c.a));
}

// UTF-8 lines: the test process keeps the C locale.
INSTANTIATE_TEST_SUITE_P(
    Table, LineKeysTest,
    ::testing::Values(KeyCase{"RootCase", "", "Hello World", "hELLO wORLD", true},
                      KeyCase{"RootDifferentLetters", "", "Hello", "Hallo", false},
                      KeyCase{"RootAccentKept", "", "cafe", "caf\xC3\xA9", false},
                      KeyCase{"RootAccentedCase", "",
                              "\xC3\x89"
                              "cole",
                              "\xC3\xA9"
                              "COLE",
                              true},
                      KeyCase{"RootSpacesCount", "", "a b", "ab", false},
                      KeyCase{"RootTrailingSpaceCounts", "", "ab", "ab ", false},
                      KeyCase{"RootPunctuationCounts", "", "a-b", "ab", false},
                      KeyCase{"RootEmpty", "", "", "", true},
                      KeyCase{"PosixIsRoot", "POSIX", "ABC", "abc", true},
                      KeyCase{"CIsRoot", "C", "ABC", "abc", true},
                      KeyCase{"IcuPosixIsRoot", "en_US_POSIX", "ABC", "abc", true},
                      KeyCase{"GermanCase", "de_DE", "\xC3\x84RGER", "\xC3\xA4rger", true},
                      KeyCase{"GermanUmlautKept", "de_DE", "Arger", "\xC3\x84rger", false},
                      KeyCase{"TurkishDotlessCapital", "tr", "I", "\xC4\xB1", true},
                      KeyCase{"TurkishDottedCapital", "tr", "\xC4\xB0", "i", true},
                      KeyCase{"TurkishIAndDotlessDiffer", "tr", "I", "i", false},
                      KeyCase{"RootIAndCapital", "", "I", "i", true},
                      // Thai collation ignores spaces and punctuation by default.
                      KeyCase{"ThaiCase", "th", "Hello", "hELLO", true},
                      KeyCase{"ThaiSpacesCount", "th", "a b", "ab", false},
                      KeyCase{"ThaiPunctuationCounts", "th", "a-b", "ab", false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Both lines are 2000 letters long and differ first in case only, then also in the last letter. A
// key built from a cut-off line would miss that last change, and would also take 1999 letters for
// 2000.
TEST(LineKeys, LongLinesKeyWhole) {
  LineKeys keys("");
  const std::string lower(2000, 'x');
  std::string upper(2000, 'X');
  EXPECT_EQ(keys.Key(lower), keys.Key(upper));
  upper.back() = 'Y';
  EXPECT_NE(keys.Key(lower), keys.Key(upper));
  EXPECT_NE(keys.Key(lower), keys.Key(lower.substr(1)));
}

TEST(LineKeys, ProcessInTheCLocaleUsesRoot) {
  // gtest_main never sets a locale, so the process runs in "C".
  LineKeys keys;
  EXPECT_EQ(keys.Locale(), "");
  EXPECT_EQ(keys.Key("ABC"), keys.Key("abc"));
}

// The names that stand for the root locale are reported as an empty string. For German only the
// language part is compared, so a report of "de" passes as well as "de_DE".
TEST(LineKeys, LocaleReportsWhatWasOpened) {
  EXPECT_EQ(LineKeys("en_US_POSIX").Locale(), "");
  EXPECT_EQ(LineKeys("POSIX").Locale(), "");
  EXPECT_EQ(LineKeys("").Locale(), "");
  EXPECT_EQ(LineKeys("de_DE").Locale().substr(0, 2), "de");
}

// In windows-1252 the bytes C9 and E9 are the capital and small e with acute accent. The first
// pair therefore differs in case alone and the second in accents.
TEST(LineKeys, SingleByteCodePage) {
  const std::string before = pv::platform::SystemCodePageName();
  ASSERT_TRUE(pv::platform::SelectSystemCodePage("windows-1252"));
  LineKeys keys("");
  // The results are kept and checked only after the earlier code page is back, because the
  // selection holds for the whole process and other tests key UTF-8 lines.
  const bool caseOnly = keys.Key("\xC9t\xE9") == keys.Key("\xE9T\xC9");
  const bool accent = keys.Key("ete") == keys.Key("\xE9t\xE9");
  pv::platform::SelectSystemCodePage(before);
  EXPECT_TRUE(caseOnly);
  EXPECT_FALSE(accent);
}

struct LocaleNameCase {
  const char* posix;
  const char* icu;
};

class CollationLocaleForTest : public ::testing::TestWithParam<LocaleNameCase> {};

// The name is cut at the first dot or at sign: "de_DE.UTF-8@euro" gives "de_DE". "C" and "POSIX",
// with or without a codeset, give the empty name that stands for root.
TEST_P(CollationLocaleForTest, DropsCodesetAndModifier) {
  EXPECT_EQ(pv::platform::CollationLocaleFor(GetParam().posix), GetParam().icu);
}

INSTANTIATE_TEST_SUITE_P(Names, CollationLocaleForTest,
                         ::testing::Values(LocaleNameCase{"de_DE.UTF-8@euro", "de_DE"},
                                           LocaleNameCase{"fr_FR.ISO-8859-1", "fr_FR"},
                                           LocaleNameCase{"it_IT", "it_IT"}, LocaleNameCase{"POSIX", ""},
                                           LocaleNameCase{"C.UTF-8", ""}, LocaleNameCase{"C.utf8", ""},
                                           LocaleNameCase{"", ""}));

// Printable ASCII lines equal under the root order only as A-Z case allows, which lets
// FindChanges leave their keys out: every line of one and two such characters, grouped by key,
// gives the groups that folding the case gives.
TEST(LineKeys, PrintableAsciiEqualOnlyByCase) {
  LineKeys keys("");
  ASSERT_TRUE(keys.AsciiCaseOnly());
  std::vector<std::string> texts;
  for (char a = ' '; a <= '~'; ++a) {
    texts.emplace_back(1, a);
    for (char b = ' '; b <= '~'; ++b) texts.push_back(std::string{a, b});
  }
  std::map<std::string, std::string> folded;  // key -> the folded text of the first line with it
  for (const std::string& text : texts) {
    const auto [at, inserted] = folded.emplace(keys.Key(text), pv::platform::LowerAscii(text));
    if (!inserted) {
      ASSERT_EQ(at->second, pv::platform::LowerAscii(text)) << text;
    }
  }
  // Each folded text has one key: 95 + 95 * 95 texts, less the 26 + 2 * 26 * 95 - 26 * 26 that
  // differ from another only by case.
  EXPECT_EQ(folded.size(), std::size_t{69 + 69 * 69});
}

TEST(LineKeys, AsciiCaseOnlyNeedsAnUntailoredOrderAndAsciiBytes) {
  EXPECT_FALSE(LineKeys("hu").AsciiCaseOnly());  // "ccs" sorts as "cscs"
  const std::string before = pv::platform::SystemCodePageName();
  ASSERT_TRUE(pv::platform::SelectSystemCodePage("ibm-37"));
  const bool ebcdic = LineKeys("").AsciiCaseOnly();
  pv::platform::SelectSystemCodePage(before);
  EXPECT_FALSE(ebcdic);
}

}  // namespace
