// Comparison keys from the system's own sort keys: LCMapStringA gives the bytes that
// CompareStringA compares, so equal keys mean CompareStringA reports the lines equal.
#include "platform/Compare.h"

#include "platform/win32/WinHeaders.h"

#include <vector>

namespace pv::platform {

std::string CollationLocaleFor(std::string_view) {
  return std::string();
}

struct LineKeys::Impl {
  std::vector<char> buffer = std::vector<char>(256);
};

LineKeys::LineKeys() : impl_(std::make_unique<Impl>()) {}

LineKeys::LineKeys(std::string_view) : LineKeys() {}

LineKeys::~LineKeys() = default;

bool LineKeys::AsciiCaseOnly() const {
  return false;
}

const std::string& LineKeys::Locale() const {
  static const std::string kDefault;
  return kDefault;
}

std::string LineKeys::Key(std::string_view line) {
  ++made_;
  // Sort keys hold no NUL before their end, so a key made of a NUL and the exact bytes
  // never equals one: used for the empty line (LCMapStringA refuses it) and on failure.
  const auto exact = [&] { return std::string(1, '\0').append(line); };
  if (line.empty()) return exact();
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  const int length = static_cast<int>(line.size());
  auto& buf = impl_->buffer;
  int n =
      LCMapStringA(LOCALE_USER_DEFAULT, flags, line.data(), length, buf.data(), static_cast<int>(buf.size()));
  if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    n = LCMapStringA(LOCALE_USER_DEFAULT, flags, line.data(), length, nullptr, 0);
    if (n > 0) {
      buf.resize(static_cast<size_t>(n));
      n = LCMapStringA(LOCALE_USER_DEFAULT, flags, line.data(), length, buf.data(), n);
    }
  }
  if (n <= 0) return exact();
  // The key's count includes its terminating NUL.
  return std::string(buf.data(), static_cast<size_t>(n - 1));
}

}  // namespace pv::platform
