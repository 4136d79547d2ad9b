// The fixed numbering of the 91 elements of HTML 4.01, sets of tags, and the known URL schemes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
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
  constexpr bool Has(int32_t n) const { return n > 0 && n < 128 && (bits_[n >> 6] >> (n & 63) & 1) != 0; }
  constexpr TTagSet operator|(const TTagSet& other) const {
    TTagSet r;
    r.bits_[0] = bits_[0] | other.bits_[0];
    r.bits_[1] = bits_[1] | other.bits_[1];
    return r;
  }
  constexpr bool operator==(const TTagSet&) const = default;

 private:
  uint64_t bits_[2] = {0, 0};
};

// Number of a tag name of the table at compile time (0 when the name is not in it).
constexpr int32_t TagNumber(std::string_view name);

// A set built from tag names at compile time; every name must be in the table.
constexpr TTagSet TagSetOf(std::initializer_list<std::string_view> names);

class THtmlTagList {
 public:
  // Constant-initialised, so it is usable from any other unit's start-up code.
  constexpr THtmlTagList() = default;
  // The row whose name equals `name` exactly (UTF-16 code units against the ASCII names),
  // else FallbackTag(). Touches no shared mutable state, so it is safe from any thread.
  const THtmlTag& LookupTag(std::u16string_view name) const;
  const THtmlTag& FallbackTag() const { return fallback_; }
  int32_t Count() const;                  // 91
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

namespace pv::html {

namespace tags_detail {

// The rows in table order, which is also the ascending order of the names' code units.
inline constexpr THtmlTag kTags[] = {
    {u"a", 1},         {u"abbr", 2},        {u"acronym", 3},   {u"address", 4},   {u"applet", 5},
    {u"area", 6},      {u"b", 7},           {u"base", 8},      {u"basefont", 9},  {u"bdo", 10},
    {u"big", 11},      {u"blockquote", 12}, {u"body", 13},     {u"br", 14},       {u"button", 15},
    {u"caption", 16},  {u"center", 17},     {u"cite", 18},     {u"code", 19},     {u"col", 20},
    {u"colgroup", 21}, {u"dd", 22},         {u"del", 23},      {u"dfn", 24},      {u"dir", 25},
    {u"div", 26},      {u"dl", 27},         {u"dt", 28},       {u"em", 29},       {u"fieldset", 30},
    {u"font", 31},     {u"form", 32},       {u"frame", 33},    {u"frameset", 34}, {u"h1", 35},
    {u"h2", 36},       {u"h3", 37},         {u"h4", 38},       {u"h5", 39},       {u"h6", 40},
    {u"head", 41},     {u"hr", 42},         {u"html", 43},     {u"i", 44},        {u"iframe", 45},
    {u"img", 46},      {u"input", 47},      {u"ins", 48},      {u"isindex", 49},  {u"kbd", 50},
    {u"label", 51},    {u"legend", 52},     {u"li", 53},       {u"link", 54},     {u"map", 55},
    {u"menu", 56},     {u"meta", 57},       {u"noframes", 58}, {u"noscript", 59}, {u"object", 60},
    {u"ol", 61},       {u"optgroup", 62},   {u"option", 63},   {u"p", 64},        {u"param", 65},
    {u"pre", 66},      {u"q", 67},          {u"s", 68},        {u"samp", 69},     {u"script", 70},
    {u"select", 71},   {u"small", 72},      {u"span", 73},     {u"strike", 74},   {u"strong", 75},
    {u"style", 76},    {u"sub", 77},        {u"sup", 78},      {u"table", 79},    {u"tbody", 80},
    {u"td", 81},       {u"textarea", 82},   {u"tfoot", 83},    {u"th", 84},       {u"thead", 85},
    {u"title", 86},    {u"tr", 87},         {u"tt", 88},       {u"u", 89},        {u"ul", 90},
    {u"var", 91},
};

inline constexpr int32_t kTagCount = sizeof(kTags) / sizeof(kTags[0]);

// Orders the UTF-16 name `a` against the ASCII text `b` by code unit; 0 when equal.
constexpr int CompareName(std::u16string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned x = a[i];
    const unsigned y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool TableIsOrdered() {
  for (int32_t i = 0; i < kTagCount; ++i) {
    if (kTags[i].Number != i + 1) return false;
    if (i > 0 && !(kTags[i - 1].Name < kTags[i].Name)) return false;
  }
  return true;
}

static_assert(kTagCount == 91 && TableIsOrdered(), "the look-up's binary search relies on this order");

}  // namespace tags_detail

constexpr int32_t TagNumber(std::string_view name) {
  // Binary search, so that tag sets built at compile time stay cheap to evaluate.
  int32_t low = 0;
  int32_t high = tags_detail::kTagCount - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    const int c = tags_detail::CompareName(tags_detail::kTags[middle].Name, name);
    if (c == 0) return tags_detail::kTags[middle].Number;
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return 0;
}

constexpr TTagSet TagSetOf(std::initializer_list<std::string_view> names) {
  TTagSet set;
  for (std::string_view name : names) {
    const int32_t number = TagNumber(name);
    // In a constant expression this throw is a compile-time error naming the bad set.
    if (number == 0) throw std::invalid_argument("TagSetOf: not a tag of the table");
    set.Add(number);
  }
  return set;
}

}  // namespace pv::html
