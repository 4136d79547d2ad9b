#include "html/SystemBytes.h"

#include <mutex>

#include "html/HtmlReader.h"
#include "platform/Ascii.h"
#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace pv::html {

std::shared_ptr<const TSystemBytes> TSystemBytes::Probe() {
  auto bytes = std::make_shared<TSystemBytes>();
  // The reader must read the page as bytes, else there are no bytes to keep.
  if (!THtmlReader::ReadsBytesExactly()) return bytes;
  const std::string name = platform::LowerAscii(platform::SystemCodePageName());
  if (name == "utf-8" || name == "utf8") {
    bytes->kind_ = kUtf8;
    return bytes;
  }
  // Every byte one code unit (not a surrogate), whatever stands beside it, and one byte back.
  std::string all(256, '\0'), reversed(256, '\0');
  for (int b = 0; b < 256; ++b) {
    all[static_cast<size_t>(b)] = static_cast<char>(b);
    reversed[static_cast<size_t>(255 - b)] = static_cast<char>(b);
  }
  const std::u16string wide = platform::WidenSystem(all);
  if (wide.size() != 256) return bytes;
  const std::u16string wideReversed(wide.rbegin(), wide.rend());
  if (platform::WidenSystem(reversed) != wideReversed) return bytes;
  for (const char16_t unit : wide)
    if (unit >= 0xD800 && unit <= 0xDFFF) return bytes;
  const std::string back = platform::NarrowSystem(wide);
  if (back.size() != 256) return bytes;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(back[static_cast<size_t>(b)]);
    // ASCII stands for itself both ways (the reader's probe saw it widen so).
    if (b < 128 && (byte != b || wide[static_cast<size_t>(b)] != b)) return bytes;
    // None comes back as a byte that the formatter or the line cutter looks at.
    if (b >= 128 && (byte == 0 || byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ')) return bytes;
    // A byte that comes back as another must come back alone as that one too.
    if (byte != b && platform::NarrowSystem(std::u16string(1, wide[static_cast<size_t>(b)])).size() != 1)
      return bytes;
    bytes->back_[b] = byte;
    if (byte != b) bytes->identity_ = false;
  }
  bytes->kind_ = kSingleByte;
  return bytes;
}

std::shared_ptr<const TSystemBytes> TSystemBytes::Current() {
  static std::mutex mutex;
  static std::string probedName;
  static std::shared_ptr<const TSystemBytes> probed;
  const std::string name = platform::SystemCodePageName();
  std::lock_guard lock(mutex);
  if (!probed || name != probedName) {
    probed = Probe();
    probedName = name;
  }
  return probed;
}

size_t TSystemBytes::Units(std::string_view bytes) const {
  switch (kind_) {
    case kUtf8:
      return platform::Utf16Length(bytes);
    case kSingleByte:
      return bytes.size();
    case kNone:
      break;
  }
  return platform::WidenSystem(bytes).size();
}

std::string_view TSystemBytes::Narrowed(std::string_view bytes, std::string& buffer) const {
  switch (kind_) {
    case kUtf8:
      if (platform::IsValidUtf8(bytes)) return bytes;
      buffer.clear();
      platform::AppendUtf8Cleaned(bytes, buffer);
      return buffer;
    case kSingleByte:
      if (identity_) return bytes;
      buffer.resize(bytes.size());
      for (size_t i = 0; i < bytes.size(); ++i)
        buffer[i] = static_cast<char>(back_[static_cast<unsigned char>(bytes[i])]);
      return buffer;
    case kNone:
      break;
  }
  buffer = platform::NarrowSystem(platform::WidenSystem(bytes));
  return buffer;
}

void TSystemBytes::AppendNarrowed(std::u16string_view text, std::string& out) const {
  if (kind_ == kUtf8) {
    platform::AppendUnicodeAsUtf8(text, out);
  } else {
    out += platform::NarrowSystem(text);
  }
}

}  // namespace pv::html
