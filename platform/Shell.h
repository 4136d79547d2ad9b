// Open an address with the user's default handler. The result is not looked at.
#pragma once

#include <string>

namespace pv::platform {

// Linux: xdg-open started with the address as its one argument (never through a shell),
// reaped without blocking the caller. Windows: ShellExecuteA "open", SW_SHOWNORMAL. An address
// that begins with "-" is never handed on (the window checks addresses before they come here).
void ShellOpen(const std::string& address);

}  // namespace pv::platform
