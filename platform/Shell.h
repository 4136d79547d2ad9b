// Open an address with the user's default handler. The result is not looked at.
#pragma once

#include <string>

namespace pv::platform {

// Linux: xdg-open started with the address as its one argument (never through a shell),
// reaped without blocking the caller. Windows: ShellExecuteA "open", SW_SHOWNORMAL.
void ShellOpen(const std::string& address);

}  // namespace pv::platform
