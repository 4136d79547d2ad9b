// UTF-8 converted directly, the same way on every platform: one U+FFFD per maximal invalid
// subpart, the byte-order mark kept, and '?' for a lone surrogate when narrowing (ICU's
// results). UTF-8 is the system code page of nearly every Linux desktop and every page of a
// check goes through it; Windows' own converter (Wine's, at least) reads some invalid
// sequences otherwise and even swallows the ASCII character after a cut lead byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pv::platform {

inline void Utf8ToUnicode(std::string_view text, std::u16string& out) {
  out.resize(text.size());
  char16_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    // Runs of ASCII, eight bytes at a time: most of any page is markup.
    while (end - p >= 8) {
      uint64_t block;
      std::memcpy(&block, p, 8);
      if (block & 0x8080808080808080u) break;
      for (int i = 0; i < 8; ++i) o[i] = p[i];
      o += 8;
      p += 8;
    }
    if (p == end) break;
    const unsigned char b = *p;
    if (b < 0x80) {
      *o++ = b;
      ++p;
      continue;
    }
    // Length of the sequence and the range its second byte must fall in.
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      *o++ = 0xFFFD;
      ++p;
      continue;
    }
    uint32_t c = b & (0xFF >> (length + 1));
    int taken = 1;
    for (; taken < length && p + taken < end; ++taken) {
      const unsigned char t = p[taken];
      if (taken == 1 ? (t < low || t > high) : (t < 0x80 || t > 0xBF)) break;
      c = c << 6 | (t & 0x3F);
    }
    p += taken;
    if (taken < length) {
      *o++ = 0xFFFD;
    } else if (c >= 0x10000) {
      *o++ = static_cast<char16_t>(0xD7C0 + (c >> 10));
      *o++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(c);
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

// The bytes UnicodeToUtf8 writes for `text`: a line is kept at its size, never at the three
// bytes a code unit may take.
inline size_t Utf8Length(std::u16string_view text) {
  size_t bytes = text.size();
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  while (p < end) {
    while (end - p >= 4) {
      uint64_t block;
      std::memcpy(&block, p, 8);
      if (block & 0xFF80FF80FF80FF80u) break;
      p += 4;
    }
    if (p == end) break;
    const char16_t c = *p++;
    if (c < 0x80) continue;
    if (c < 0x800) {
      bytes += 1;
    } else if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      bytes += 2;  // four bytes for the pair's two units
      ++p;
    } else if (c < 0xD800 || c > 0xDFFF) {
      bytes += 2;
    }  // a lone surrogate is one '?'
  }
  return bytes;
}

inline void UnicodeToUtf8(std::u16string_view text, std::string& out) {
  // Exactly the bytes needed; a string that held more before gives its room back.
  const size_t length = Utf8Length(text);
  if (out.capacity() > length + 16) std::string().swap(out);
  out.resize(length);
  char* o = out.data();
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  while (p < end) {
    while (end - p >= 4) {
      uint64_t block;
      std::memcpy(&block, p, 8);
      if (block & 0xFF80FF80FF80FF80u) break;
      for (int i = 0; i < 4; ++i) o[i] = static_cast<char>(p[i]);
      o += 4;
      p += 4;
    }
    if (p == end) break;
    uint32_t c = *p++;
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | c >> 6);
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c > 0xDBFF || p == end || *p < 0xDC00 || *p > 0xDFFF) {
        *o++ = '?';
        continue;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
      *o++ = static_cast<char>(0xF0 | c >> 18);
      *o++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    } else {
      *o++ = static_cast<char>(0xE0 | c >> 12);
    }
    *o++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.resize(static_cast<size_t>(o - out.data()));  // a no-op: Utf8Length counts these bytes
}

}  // namespace pv::platform
