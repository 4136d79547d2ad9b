// Test texts are written in UTF-8; the code under test works in the system code page (on
// Linux the C locale's, taken as UTF-8: the same bytes; on Windows the ANSI code page, such as
// windows-1252). These give a test's texts in the system code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CodePage.h"

namespace pv::testsupport {

inline std::string SystemText(std::string_view utf8) {
  std::u16string wide;
  platform::Widen("UTF-8", utf8, wide);
  return platform::NarrowSystem(wide);
}

// Runs the rest of a test under another system code page and puts the previous one back.
class CodePageScope {
 public:
  explicit CodePageScope(const char* name) : previous_(platform::SystemCodePageName()) {
    EXPECT_TRUE(platform::SelectSystemCodePage(name)) << name;
  }
  ~CodePageScope() { platform::SelectSystemCodePage(previous_); }
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;

 private:
  std::string previous_;
};

inline std::vector<std::string> SystemLines(const std::vector<std::string>& utf8) {
  std::vector<std::string> out;
  out.reserve(utf8.size());
  for (const std::string& line : utf8) out.push_back(SystemText(line));
  return out;
}

}  // namespace pv::testsupport
