// The page text a fuzz input stands for: with an odd first byte the rest are raw UTF-16 code
// units (little-endian pairs), so lone surrogates and any unit reach the parser; otherwise the
// rest are bytes in the system code page, as a downloaded page is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace pv::fuzz {

inline std::u16string FuzzText(const uint8_t* data, size_t size) {
  std::u16string text;
  if (size == 0) return text;
  const uint8_t* bytes = data + 1;
  const size_t count = size - 1;
  if (data[0] & 1) {
    for (size_t i = 0; i + 1 < count; i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  } else {
    text = platform::WidenSystem(std::string_view(reinterpret_cast<const char*>(bytes), count));
  }
  return text;
}

}  // namespace pv::fuzz
