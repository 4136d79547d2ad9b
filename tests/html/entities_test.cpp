/*
 * Checks that entity names map to their character codes through both the 8-bit and the 16-bit
 * overload of LookupEntity, so each name is tried twice. Names that don't match exactly must give
 * code 32, a space. The last test walks EntityList itself, checking its size, its order and that
 * GetValue finds each entry.
 */
#include "html/Entities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace pv::html {
namespace {

TEST(EntitiesTest, SpotValues) {
  const struct {
    const char* name;
    uint16_t code;
  } cases[] = {
      {"amp", 38},     {"lt", 60},       {"gt", 62},       {"quot", 34},    {"nbsp", 160},     {"copy", 169},
      {"euro", 8364},  {"hellip", 8230}, {"AElig", 198},   {"aelig", 230},  {"yuml", 255},     {"Yuml", 376},
      {"fnof", 402},   {"Omega", 937},   {"omega", 969},   {"sigmaf", 962}, {"thetasym", 977}, {"piv", 982},
      {"image", 8465}, {"weierp", 8472}, {"not", 172},     {"notin", 8713}, {"sub", 8834},     {"sube", 8838},
      {"sup", 8835},   {"sup1", 185},    {"lang", 9001},   {"rang", 9002},  {"diams", 9830},   {"zwnj", 8204},
      {"zwj", 8205},   {"Dagger", 8225}, {"dagger", 8224}, {"lArr", 8656},  {"larr", 8592},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LookupEntity(std::string_view(c.name)), c.code) << c.name;
    const std::string narrow(c.name);
    EXPECT_EQ(LookupEntity(std::u16string(narrow.begin(), narrow.end())), c.code) << c.name;
  }
}

TEST(EntitiesTest, UnknownNamesGiveSpace) {
  // Near misses: wrong case, a prefix, extra characters, a trailing semicolon. The explicit length
  // 4 keeps the NUL inside the last string, so a lookup that stopped at NUL would wrongly find
  // amp.
  const std::string cases[] = {
      "",     "Amp",   "AMP",   "aMp", "apos", "am",   "ampx",  " amp",
      "amp ", "nbsp;", "euro1", "zz",  "Z",    "\xe9", "a\xe9", std::string("amp\0", 4),
  };
  for (const std::string& name : cases) {
    EXPECT_EQ(LookupEntity(std::string_view(name)), 32) << name;
    EXPECT_EQ(LookupEntity(std::u16string(name.begin(), name.end())), 32) << name;
  }
  EXPECT_EQ(LookupEntity(std::u16string_view(u"\u0161amp")), 32);
  // U+0170 has the low byte 0x70, the letter p; cutting characters to 8 bits would turn this into
  // amp and give 38.
  EXPECT_EQ(LookupEntity(std::u16string_view(u"am\u0170")), 32);
}

TEST(EntitiesTest, SortedTableIsCompleteAndByteOrdered) {
  ASSERT_EQ(EntityList.Count(), 252);
  EXPECT_STREQ(EntityList.Item(0).Name, "AElig");
  EXPECT_STREQ(EntityList.Item(251).Name, "zwnj");
  for (int32_t i = 0; i < EntityList.Count(); ++i) {
    const TEntity& e = EntityList.Item(i);
    if (i > 0) {
      // Strictly less, so duplicates fail too. Byte order puts capitals before small letters,
      // hence AElig first.
      EXPECT_LT(std::strcmp(EntityList.Item(i - 1).Name, e.Name), 0) << e.Name;
    }
    EXPECT_EQ(EntityList.GetValue(e.Name), e.Code) << e.Name;
  }
}

}  // namespace
}  // namespace pv::html
