// The settings file through the Windows profile functions themselves, which own the rules
// for case, blanks, quotes and buffer sizes.
#include "platform/Profile.h"

#include "platform/win32/WinHeaders.h"

#include <utility>

namespace pv::platform {

namespace {

std::string Z(std::string_view s) {
  return std::string(TrimProfileBlanks(s));
}

// The whole NUL-separated list of key names; the buffer grows until nothing is cut, so that
// the caller's size is applied by the same rule on every platform.
std::string AllKeyNames(const std::string& file, const std::string& section) {
  std::string buffer(16384, '\0');
  for (;;) {
    const DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(),
                                             static_cast<DWORD>(buffer.size()), file.c_str());
    if (n + 2 < buffer.size() || buffer.size() >= (std::size_t{1} << 26)) return buffer.substr(0, n);
    buffer.assign(buffer.size() * 2, '\0');
  }
}

bool HasKey(const std::string& file, const std::string& section, const std::string& key) {
  // A missing key gives the default back: no value can equal two different defaults.
  char a[4] = {}, b[4] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "a", a, sizeof a, file.c_str());
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "b", b, sizeof b, file.c_str());
  return !(std::string_view(a) == "a" && std::string_view(b) == "b");
}

// Whether the file's contents can be seen at all: the profile functions read a file they
// cannot open (a folder in its place, no access) as an empty one, in which no key stands.
bool ReadableOrMissing(const std::string& file) {
  const DWORD attributes = GetFileAttributesA(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  HANDLE handle =
      CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

}  // namespace

std::vector<std::string> ReadProfileKeyNames(const std::string& file, std::string_view section,
                                             std::size_t bufferSize) {
  std::vector<std::string> names;
  const std::string all = AllKeyNames(file, Z(section));
  std::size_t used = 1;  // the NUL that ends the list
  for (std::size_t pos = 0; pos < all.size();) {
    const std::size_t end = all.find('\0', pos);
    const std::string_view name =
        std::string_view(all).substr(pos, (end == std::string::npos ? all.size() : end) - pos);
    if (name.empty() || used + name.size() + 1 > bufferSize) break;
    used += name.size() + 1;
    names.emplace_back(name);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return names;
}

std::vector<std::string> ReadProfileStrings(const std::string& file, std::string_view section,
                                            const std::vector<std::string>& keys) {
  const std::string s = Z(section);
  std::vector<std::string> values;
  values.reserve(keys.size());
  char buffer[kProfileValueBuffer];
  for (const std::string& key : keys) {
    const DWORD n =
        GetPrivateProfileStringA(s.c_str(), Z(key).c_str(), "", buffer, sizeof buffer, file.c_str());
    values.emplace_back(buffer, n);
  }
  return values;
}

std::string ReadProfileString(const std::string& file, std::string_view section, std::string_view key) {
  return std::move(ReadProfileStrings(file, section, {std::string(key)}).front());
}

bool ProfileHasKey(const std::string& file, std::string_view section, std::string_view key) {
  return HasKey(file, Z(section), Z(key));
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value, TStatus* status) {
  if (!ProfileTextIsWritable(section, key, value))
    return Report(status, Failed(TFailure::kOther, "Unable to write to", file, 0,
                                 "a name or the value holds a line break or a NUL"));
  if (WritePrivateProfileStringA(Z(section).c_str(), Z(key).c_str(), std::string(value).c_str(),
                                 file.c_str()) != 0)
    return true;
  return Report(status, SystemFailure("Unable to write to", file, static_cast<long>(GetLastError())));
}

bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key) {
  const std::string s = Z(section), k = Z(key);
  // One call removes one line; a key written twice by hand needs more.
  for (int i = 0; i < 1000 && HasKey(file, s, k); ++i) {
    if (WritePrivateProfileStringA(s.c_str(), k.c_str(), nullptr, file.c_str()) == 0) break;
  }
  // A file that cannot be read may still hold the key.
  return ReadableOrMissing(file) && !HasKey(file, s, k);
}

void FlushProfile(const std::string& file) {
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}

}  // namespace pv::platform
