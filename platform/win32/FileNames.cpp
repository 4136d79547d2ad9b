// Names reach the file system in UTF-16, converted from the ANSI code page the plug-in's text
// is in.
#include "platform/FileNames.h"

#include "platform/CodePage.h"

namespace pv::platform {

char PathSeparator() {
  return '\\';
}

std::filesystem::path FileSystemPath(const std::string& name) {
  const std::u16string wide = WidenSystem(name);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

}  // namespace pv::platform
