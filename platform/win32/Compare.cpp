// Comparison keys from the system's own sort keys: LCMapStringA gives the bytes that
// CompareStringA compares, so equal keys mean CompareStringA reports the lines equal, and
// CompareStringA compares pairs without keys.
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

std::vector<bool> LineKeys::EqualToAny(const std::vector<std::string_view>& lines,
                                       const std::vector<std::string_view>& candidates) {
  std::vector<bool> found(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    for (const std::string_view candidate : candidates) {
      ++compared_;
      // As the keys: an empty line equals only an empty one (it has no sort key), and where
      // the system cannot compare, only equal bytes are equal.
      bool equal = line.empty() && candidate.empty();
      if (!line.empty() && !candidate.empty()) {
        const int result =
            CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, line.data(), static_cast<int>(line.size()),
                           candidate.data(), static_cast<int>(candidate.size()));
        equal = result == 0 ? line == candidate : result == CSTR_EQUAL;
      }
      if (equal) {
        found[i] = true;
        break;
      }
    }
  }
  return found;
}

}  // namespace pv::platform
