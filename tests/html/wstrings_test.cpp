/*
 * Checks a list of UTF-16 strings, indexed from 0, that keeps order and duplicates. Each test
 * builds its own list. Where the whole content matters, it is compared through Text(), which ends
 * every string, the last one too, with CR LF.
 */
#include "html/WStrings.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pv::html {
namespace {

TEST(WStringList, AddReturnsIndexAndKeepsOrderAndDuplicates) {
  TWStringList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Add(u"b"), 0);
  EXPECT_EQ(list.Add(u"a"), 1);
  EXPECT_EQ(list.Add(u"b"), 2);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0), u"b");
  EXPECT_EQ(list.Get(1), u"a");
  EXPECT_EQ(list.Get(2), u"b");
}

TEST(WStringList, IndexOfIsExactAndFindsTheFirst) {
  TWStringList list;
  list.Add(u"");
  list.Add(u"Http://x");
  list.Add(u"http://x");
  list.Add(u"http://x");
  // An empty string is an ordinary entry and can be found.
  EXPECT_EQ(list.IndexOf(u""), 0);
  EXPECT_EQ(list.IndexOf(u"http://x"), 2);
  EXPECT_EQ(list.IndexOf(u"HTTP://X"), -1);
  EXPECT_EQ(list.IndexOf(u"http://x "), -1);
  EXPECT_EQ(list.IndexOf(std::u16string(u"a\0b", 3)), -1);
}

TEST(WStringList, InsertPutDeleteAndClear) {
  TWStringList list;
  list.Add(u"a");
  list.Add(u"c");
  list.Insert(1, u"b");
  list.Insert(3, u"d");  // at Count: appends
  list.Insert(0, u"_");
  EXPECT_EQ(list.Text(), u"_\r\na\r\nb\r\nc\r\nd\r\n");
  list.Put(0, u"z");
  // The list is now z, a, b, c, d, so index 2 removes "b".
  list.Delete(2);
  EXPECT_EQ(list.Text(), u"z\r\na\r\nc\r\nd\r\n");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(), u"");
}

TEST(WStringList, IndexesOutsideTheListThrowAndChangeNothing) {
  TWStringList list;
  list.Add(u"a");
  EXPECT_THROW(list.Get(1), std::out_of_range);
  EXPECT_THROW(list.Get(-1), std::out_of_range);
  EXPECT_THROW(list.Put(1, u"x"), std::out_of_range);
  // With one string, Insert accepts 0 and 1, so 2 is the first index too high; Put already fails
  // at 1.
  EXPECT_THROW(list.Insert(2, u"x"), std::out_of_range);
  EXPECT_THROW(list.Insert(-1, u"x"), std::out_of_range);
  EXPECT_THROW(list.Delete(1), std::out_of_range);
  EXPECT_EQ(list.Text(), u"a\r\n");
}

TEST(WStringList, KeepsNonAsciiAndEmbeddedNulUnchanged) {
  TWStringList list;
  // Four units: the letter, the NUL and a surrogate pair. Without the length the string would end
  // at the NUL.
  const std::u16string odd(u"\u00e8\0\U0001F600", 4);
  list.Add(odd);
  EXPECT_EQ(list.Get(0), odd);
  EXPECT_EQ(list.IndexOf(odd), 0);
}

}  // namespace
}  // namespace pv::html
