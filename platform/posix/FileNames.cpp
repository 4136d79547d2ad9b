// The file system takes the system code page's bytes as they are.
#include "platform/FileNames.h"

namespace pv::platform {

char PathSeparator() {
  return '/';
}

std::filesystem::path FileSystemPath(const std::string& name) {
  return std::filesystem::path(name);
}

}  // namespace pv::platform
