#include "platform/Status.h"

#include "platform/win32/WinHeaders.h"

namespace pv::platform {

namespace {

TFailure FailureOfError(long code) {
  switch (code) {
    case 0:
      return TFailure::kOther;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return TFailure::kMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return TFailure::kDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return TFailure::kNoSpace;
    case ERROR_DIRECTORY:
      return TFailure::kNotRegular;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return TFailure::kNoMemory;
    default:
      return TFailure::kFileSystem;
  }
}

}  // namespace

TStatus SystemFailure(std::string what, std::string subject, long code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = n && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  // The system's messages end in a full stop and a line break.
  while (!words.empty() &&
         (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
    words.pop_back();
  return Failed(FailureOfError(code), std::move(what), std::move(subject), code, std::move(words));
}

long LastSystemError() {
  return static_cast<long>(GetLastError());
}

}  // namespace pv::platform
