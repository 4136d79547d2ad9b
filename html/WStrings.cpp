/*
 * Appends, searches and joins strings through the virtual Count, Get and Insert alone, while the
 * vector-backed list checks each index before using it.
 */
#include "html/WStrings.h"

#include <stdexcept>

namespace pv::html {

int32_t TWStrings::Add(std::u16string s) {
  int32_t index = Count();
  Insert(index, std::move(s));
  return index;
}

int32_t TWStrings::IndexOf(std::u16string_view s) const {
  for (int32_t i = 0, n = Count(); i < n; ++i)
    if (Get(i) == s) return i;
  return -1;
}

std::u16string TWStrings::Text() const {
  size_t size = 0;
  // Two more units for each CR LF: "ab" and "" reserve 4 + 2 = 6.
  for (int32_t i = 0, n = Count(); i < n; ++i) size += Get(i).size() + 2;
  std::u16string text;
  text.reserve(size);
  for (int32_t i = 0, n = Count(); i < n; ++i) {
    text += Get(i);
    text += u"\r\n";
  }
  return text;
}

namespace {
// `limit` itself passes; an empty list's Count() - 1 is -1, which refuses every index.
void CheckIndex(int32_t index, int32_t limit) {
  if (index < 0 || index > limit) throw std::out_of_range("TWStringList: list index out of bounds");
}
}  // namespace

const std::u16string& TWStringList::Get(int32_t index) const {
  CheckIndex(index, Count() - 1);
  return items_[static_cast<size_t>(index)];
}

void TWStringList::Put(int32_t index, std::u16string s) {
  CheckIndex(index, Count() - 1);
  items_[static_cast<size_t>(index)] = std::move(s);
}

void TWStringList::Insert(int32_t index, std::u16string s) {
  // Count() passes here because Add inserts at that position, which is 0 in an empty list.
  CheckIndex(index, Count());
  items_.insert(items_.begin() + index, std::move(s));
}

void TWStringList::Delete(int32_t index) {
  CheckIndex(index, Count() - 1);
  items_.erase(items_.begin() + index);
}

}  // namespace pv::html
