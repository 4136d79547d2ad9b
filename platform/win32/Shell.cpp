// Opens an address with the user's default handler; a failure comes back with the system's words.
#include "platform/Shell.h"

#include "platform/win32/WinHeaders.h"
// After windows.h, which they build on.
#include <objbase.h>
#include <shellapi.h>

namespace pv::platform {

namespace {

// ShellExecuteA's own results of 32 and below as the system's error codes, for their words
// when the call left none of its own.
DWORD ErrorOfShellResult(INT_PTR result) {
  switch (result) {
    case 0:
      return ERROR_OUTOFMEMORY;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      // The others (file or path not found, access denied, bad format) are the system's codes.
      return static_cast<DWORD>(result);
  }
}

}  // namespace

// ShellExecuteA's result is its whole answer, so there is no later failure to tell.
TStatus ShellOpen(const std::string& address, TOpenerFailed /*onEarlyFailure*/) {
  // As on Linux, where the opener would take it for an option: never handed on.
  if (address.starts_with('-'))
    return Failed(TFailure::kBadAddress, kShellOpenFailed, address, 0,
                  "un indirizzo che comincia con \"-\" non si passa alla shell");
  // The check run calls this from its own thread, which has no COM apartment; the handler
  // the shell picks may be a COM extension, so the thread gets one for the call.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SetLastError(ERROR_SUCCESS);
  const INT_PTR result = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  const DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (result > 32) return {};
  return SystemFailure(kShellOpenFailed, address,
                       static_cast<long>(error != ERROR_SUCCESS ? error : ErrorOfShellResult(result)));
}

}  // namespace pv::platform
