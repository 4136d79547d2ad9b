// The settings (INI) file service, with the Windows profile rules the page store relies on:
// section and key names match without regard to ASCII letter case, blanks around names and
// values do not count, and a value in one matching pair of quotes loses them when read.
// Every call opens the file by name and closes it again; nothing is cached between calls.
// Texts are 8-bit strings in the system code page, kept byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

// <windows.h> defines a macro of this name; where it came first it would rename ours.
#ifdef WriteProfileString
#undef WriteProfileString
#endif

namespace pv::platform {

// A settings file larger than this is not read (it reads as missing) and not changed.
inline constexpr std::size_t kProfileFileLimit = std::size_t{64} << 20;

// The size of the buffer a value is read through: a value comes back with at most 2047 bytes.
inline constexpr std::size_t kProfileValueBuffer = 2048;

// The key names of `section`, in file order, as they come through a buffer of `bufferSize`
// bytes holding each name and a NUL, and one more NUL at the end: a name that does not fit
// whole is not seen, nor any name after it. A missing file or section gives no names.
std::vector<std::string> ReadProfileKeyNames(const std::string& file, std::string_view section,
                                             std::size_t bufferSize);

// The value of `key` in `section`, at most kProfileValueBuffer - 1 bytes; "" when the file,
// the section or the key is missing.
std::string ReadProfileString(const std::string& file, std::string_view section, std::string_view key);

// The values of several keys of `section` from one reading of the file, each as
// ReadProfileString gives it.
std::vector<std::string> ReadProfileStrings(const std::string& file, std::string_view section,
                                            const std::vector<std::string>& keys);

// Whether `section` holds `key` at all (with any value, the empty one included).
bool ProfileHasKey(const std::string& file, std::string_view section, std::string_view key);

// Writes `value` under `key`: an existing key keeps its place, a new key goes at the end of its
// section, a missing section is added at the end of the file, a missing file is created. Lines
// the reader does not understand are kept. False when the file could not be written (also
// for a missing folder) or when a name or the value holds a line break or NUL, which would
// let the text of one setting create others; the file is then unchanged and `status`, when
// given, says why ("Unable to write to <file>" and the system's reason).
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value, TStatus* status = nullptr);

// Removes the line(s) of `key` from `section`. True when the key is no longer there.
bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key);

// Names and values as the file compares them: without blanks (space, tab, CR, VT, FF) around.
inline std::string_view TrimProfileBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\v\f";
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Whether a write can store these texts so that they read back as one setting: no line break
// or NUL anywhere, a non-empty section without "]", a non-empty key without "=" that does not
// read as a comment or section line.
inline bool ProfileTextIsWritable(std::string_view section, std::string_view key, std::string_view value) {
  constexpr std::string_view kBreaks{"\r\n\0", 3};
  const auto has = [](std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
  };
  const std::string_view s = TrimProfileBlanks(section);
  const std::string_view k = TrimProfileBlanks(key);
  return !s.empty() && !k.empty() && !has(section, kBreaks) && !has(key, kBreaks) && !has(value, kBreaks) &&
         !has(s, "]") && !has(k, "=") && k.front() != ';' && k.front() != '[';
}

// Makes the writes so far reach the disk (Windows caches profile writes; here every write
// has already replaced the file, so there is nothing left to do).
void FlushProfile(const std::string& file);

}  // namespace pv::platform
