// Small tests on UTF-16 code units that the reader, the formatter and the page-text cutter all
// make, some of them on every unit of a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pv::html {

// Tab, LF, CR and space; nothing else (not U+000B, U+000C or U+00A0).
constexpr bool IsWhiteSpace(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// Whether any of the four code units packed in `units` is `c` (exact, so a scan may skip all
// four when not).
constexpr bool HoldsUnit(uint64_t units, char16_t c) {
  constexpr uint64_t kLanes = 0x0001000100010001u;
  constexpr uint64_t kLaneHighs = 0x8000800080008000u;
  const uint64_t x = units ^ (kLanes * c);
  return ((x - kLanes) & ~x & kLaneHighs) != 0;
}

// The first position at or after `from` that holds `a` or `b`, or the size of `text`. Four
// units at a time while none of them is either.
inline std::size_t FindEither(std::u16string_view text, std::size_t from, char16_t a, char16_t b) {
  const char16_t* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  while (i + 4 <= size) {
    uint64_t units;
    std::memcpy(&units, data + i, sizeof units);
    if (HoldsUnit(units, a) || HoldsUnit(units, b)) break;
    i += 4;
  }
  while (i < size && data[i] != a && data[i] != b) ++i;
  return i;
}

}  // namespace pv::html
