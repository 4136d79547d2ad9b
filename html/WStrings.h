// Ordered lists of UTF-16 strings.
//
//   TWStringList list;            // empty, unsorted, duplicates allowed
//   int32_t i = list.Add(u"x");   // appends, returns the new index (0-based)
//   list.Get(i);                  // u"x"; IndexOf(u"x") == i; Count() == 1
//
// TWStrings is the abstract interface; TWStringList is the one implementation (a vector).
// Indexes outside 0..Count()-1 throw std::out_of_range from Get, Put, Insert and Delete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv::html {

class TWStrings {
 public:
  virtual ~TWStrings() = default;

  virtual int32_t Count() const = 0;
  virtual const std::u16string& Get(int32_t index) const = 0;
  virtual void Put(int32_t index, std::u16string s) = 0;
  // Inserts before `index`; index == Count() appends.
  virtual void Insert(int32_t index, std::u16string s) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Clear() = 0;

  // Appends and returns the new index.
  int32_t Add(std::u16string s);
  // The first index whose string equals `s` code unit for code unit, or -1.
  int32_t IndexOf(std::u16string_view s) const;
  // The strings joined, each followed by CR LF.
  std::u16string Text() const;
};

class TWStringList final : public TWStrings {
 public:
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  const std::u16string& Get(int32_t index) const override;
  void Put(int32_t index, std::u16string s) override;
  void Insert(int32_t index, std::u16string s) override;
  void Delete(int32_t index) override;
  void Clear() override { items_.clear(); }

 private:
  std::vector<std::u16string> items_;
};

}  // namespace pv::html
