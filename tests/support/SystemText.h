// Test texts are written in UTF-8; the code under test works in the system code page (on
// Linux the C locale's, taken as UTF-8: the same bytes; on Windows the ANSI code page, such as
// windows-1252). These give a test's texts in the system code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"

namespace pv::testsupport {

inline std::string SystemText(std::string_view utf8) {
  std::u16string wide;
  platform::Widen("UTF-8", utf8, wide);
  return platform::NarrowSystem(wide);
}

inline std::vector<std::string> SystemLines(const std::vector<std::string>& utf8) {
  std::vector<std::string> out;
  out.reserve(utf8.size());
  for (const std::string& line : utf8) out.push_back(SystemText(line));
  return out;
}

}  // namespace pv::testsupport
