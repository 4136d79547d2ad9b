// Opens an address with the user's default handler; the shell's result is not looked at.
#include "platform/Shell.h"

#include <windows.h>
#include <shellapi.h>

namespace pv::platform {

void ShellOpen(const std::string& address) {
  ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace pv::platform
