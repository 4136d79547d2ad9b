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

// The bytes of the sequence that starts at `p` (before `end`) if it is one valid character of
// two to four bytes, else 0; `taken` is then the length of its maximal invalid subpart, which
// Utf8ToUnicode reads as one U+FFFD. `*p` is above ASCII.
inline int Utf8Sequence(const unsigned char* p, const unsigned char* end, int& taken, uint32_t& c) {
  const unsigned char b = *p;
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
  taken = 1;
  if (length == 0) return 0;
  c = b & (0xFF >> (length + 1));
  for (; taken < length && p + taken < end; ++taken) {
    const unsigned char t = p[taken];
    if (taken == 1 ? (t < low || t > high) : (t < 0x80 || t > 0xBF)) break;
    c = c << 6 | (t & 0x3F);
  }
  return taken == length ? length : 0;
}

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
    int taken;
    uint32_t c = 0;
    const int length = Utf8Sequence(p, end, taken, c);
    p += taken;
    if (length == 0) {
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

// The code units Utf8ToUnicode gives for `text`, without writing them.
inline size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    const unsigned char* const run = p;
    while (end - p >= 8) {
      uint64_t block;
      std::memcpy(&block, p, 8);
      if (block & 0x8080808080808080u) break;
      p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    units += static_cast<size_t>(p - run);
    if (p == end) break;
    int taken;
    uint32_t c = 0;
    const int length = Utf8Sequence(p, end, taken, c);
    p += taken;
    units += length == 4 ? 2 : 1;
  }
  return units;
}

// The first invalid sequence in [p, end), with the number of bytes it spans in `taken`, or
// `end`. ASCII goes by eight bytes at a time.
inline const unsigned char* FindInvalidUtf8(const unsigned char* p, const unsigned char* end, int& taken) {
  while (p < end) {
    while (end - p >= 8) {
      uint64_t block;
      std::memcpy(&block, p, 8);
      if (block & 0x8080808080808080u) break;
      p += 8;
    }
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    uint32_t c = 0;
    if (Utf8Sequence(p, end, taken, c) == 0) return p;
    p += taken;
  }
  return end;
}

// Appends to `out` the bytes that UnicodeToUtf8(Utf8ToUnicode(text)) gives: `text` itself,
// except that each maximal invalid subpart becomes the three bytes of U+FFFD. Lets text stay
// bytes on a UTF-8 system and still come out as the UTF-16 round trip would.
inline void AppendUtf8Cleaned(std::string_view text, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  int taken = 0;
  for (const unsigned char* bad; (bad = FindInvalidUtf8(p, end, taken)) != end; p = bad + taken) {
    out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(bad - p));
    out.append("\xEF\xBF\xBD", 3);
  }
  out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
}

// Whether `text` is valid UTF-8 (AppendUtf8Cleaned would copy it unchanged).
inline bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  int taken = 0;
  return FindInvalidUtf8(p, end, taken) == end;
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

// Writes the UTF-8 form of `text` at `o`, which has room for Utf8Length(text) bytes.
inline void WriteUtf8(std::u16string_view text, char* o) {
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
}

inline void UnicodeToUtf8(std::u16string_view text, std::string& out) {
  // Exactly the bytes needed; a string that held more before gives its room back.
  const size_t length = Utf8Length(text);
  if (out.capacity() > length + 16) std::string().swap(out);
  out.resize(length);
  WriteUtf8(text, out.data());
}

// The UTF-8 form of `text` appended to `out`.
inline void AppendUnicodeAsUtf8(std::u16string_view text, std::string& out) {
  const size_t held = out.size();
  out.resize(held + Utf8Length(text));
  WriteUtf8(text, out.data() + held);
}

}  // namespace pv::platform
