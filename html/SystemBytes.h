// Text that can stay as the page's bytes from the reader to the lines: where the system code
// page is UTF-8 or a single-byte code page whose bytes are its characters, narrowing the
// widened text gives back bytes that can be had from the bytes themselves, so the text needs
// no UTF-16 form at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pv::html {

class TSystemBytes {
 public:
  enum TKind : uint8_t {
    kNone,        // text goes through UTF-16
    kUtf8,        // the system code page is UTF-8 (platform/Utf8.h)
    kSingleByte,  // one byte, one code unit, and one byte back
  };

  // What the system code page in force allows, probed once per code page (thread-safe).
  static std::shared_ptr<const TSystemBytes> Current();

  TKind Kind() const { return kind_; }

  // The code units that WidenSystem(bytes) would give, without widening them.
  size_t Units(std::string_view bytes) const;
  // The bytes NarrowSystem(WidenSystem(bytes)) gives: `bytes` itself where the round trip
  // keeps them, else the result written into `buffer`.
  std::string_view Narrowed(std::string_view bytes, std::string& buffer) const;
  // Appends NarrowSystem(text) to `out`; `text` holds no surrogate of a pair cut in two.
  void AppendNarrowed(std::u16string_view text, std::string& out) const;

  // For the probe and the tests: a description of the code page by its conversions.
  static std::shared_ptr<const TSystemBytes> Probe();

 private:
  TKind kind_ = kNone;
  bool identity_ = true;  // single-byte: every byte comes back as itself
  unsigned char back_[256] = {};
};

}  // namespace pv::html
