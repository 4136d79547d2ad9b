// Opens an address with the user's default handler; the shell's result is not looked at.
#include "platform/Shell.h"

#include "platform/win32/WinHeaders.h"
// After windows.h, which they build on.
#include <objbase.h>
#include <shellapi.h>

namespace pv::platform {

void ShellOpen(const std::string& address) {
  // As on Linux, where the opener would take it for an option: never handed on.
  if (address.starts_with('-')) return;
  // The check run calls this from its own thread, which has no COM apartment; the handler
  // the shell picks may be a COM extension, so the thread gets one for the call.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace pv::platform
