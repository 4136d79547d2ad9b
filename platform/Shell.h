// Open an address with the user's default handler.
#pragma once

#include <string>

#include "platform/Status.h"

namespace pv::platform {

// What a failed opening says before the address: "Impossibile aprire nel browser <address>".
inline constexpr const char* kShellOpenFailed = "Impossibile aprire nel browser";

// Linux: xdg-open started with the address as its one argument (never through a shell),
// reaped without blocking the caller. Windows: ShellExecuteA "open", SW_SHOWNORMAL. An address
// that begins with "-" is never handed on (the window checks addresses before they come here).
// Returns why the opener could not be started (xdg-open missing or not startable, with the
// system's words; ShellExecuteA's failure with FormatMessage's), or an Ok status. What the
// started opener does afterwards is its own business.
TStatus ShellOpen(const std::string& address);

}  // namespace pv::platform
