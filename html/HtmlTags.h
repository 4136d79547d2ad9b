// The fixed numbering of the 91 elements of HTML 4.01, sets of tags, and the known URL schemes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pv::html {

struct THtmlTag {
  std::u16string_view Name;  // lower case; empty for the fallback row
  int32_t Number;            // 1..91, 0 for the fallback row
};

// A set of tag numbers (0..127).
class TTagSet {
 public:
  constexpr TTagSet() = default;
  constexpr TTagSet(std::initializer_list<int32_t> numbers) {
    for (int32_t n : numbers) Add(n);
  }
  constexpr void Add(int32_t n) {
    if (n > 0 && n < 128) bits_[n >> 6] |= uint64_t{1} << (n & 63);
  }
  constexpr bool Has(int32_t n) const {
    return n > 0 && n < 128 && (bits_[n >> 6] >> (n & 63) & 1) != 0;
  }

 private:
  uint64_t bits_[2] = {0, 0};
};

// Number of a tag name of the table at compile time (0 when the name is not in it).
constexpr int32_t TagNumber(std::string_view name);

// A set built from tag names at compile time; every name must be in the table.
constexpr TTagSet TagSetOf(std::initializer_list<std::string_view> names);

class THtmlTagList {
 public:
  THtmlTagList();
  // The row whose name equals `name` exactly (UTF-16 code units against the ASCII names),
  // else FallbackTag(). Touches no shared mutable state, so it is safe from any thread.
  const THtmlTag& LookupTag(std::u16string_view name) const;
  const THtmlTag& FallbackTag() const { return fallback_; }
  int32_t Count() const;                // 91
  const THtmlTag& Item(int32_t i) const;  // 0-based, in table order (number i + 1)

 private:
  THtmlTag fallback_{u"", 0};
};

extern const THtmlTagList HtmlTagList;

class TURLSchemes {
 public:
  int32_t Add(std::string scheme);  // raises MaxLen first, returns the new index
  bool IsScheme(std::string_view text) const;
  // The scheme part of `url` when it is a known scheme, letter case as in the URL; else "".
  std::string GetScheme(std::string_view url) const;
  int32_t MaxLen() const { return maxLen_; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::string& Item(int32_t i) const { return items_[i]; }

 private:
  std::vector<std::string> items_;
  int32_t maxLen_ = 0;
};

// http, https, ftp, mailto, news, nntp, gopher (MaxLen 6). Read-only after start-up.
extern const TURLSchemes URLSchemes;

}  // namespace pv::html

// (the constexpr table behind TagNumber / TagSetOf is defined below this line)
