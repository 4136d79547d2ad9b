#include "platform/FileAccess.h"

#include "platform/win32/WinHeaders.h"

#include "platform/FileNames.h"

namespace pv::platform {

TFileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes, TStatus* status) {
  bytes.clear();
  const auto failure = [&](DWORD code, TFailure kind = TFailure::kNone) {
    TStatus why = SystemFailure("Unable to read", path, static_cast<long>(code));
    if (kind != TFailure::kNone) why.Failure = kind;
    Report(status, std::move(why));
  };
  HANDLE file = CreateFileW(FileSystemPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    failure(error);
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? TFileRead::kMissing
                                                                            : TFileRead::kUnreadable;
  }
  TFileRead result = TFileRead::kRead;
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    failure(ERROR_DIRECTORY, TFailure::kNotRegular);
    result = TFileRead::kUnreadable;
  } else if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    failure(GetLastError());
    result = TFileRead::kUnreadable;
  } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    failure(ERROR_FILE_TOO_LARGE, TFailure::kTooLarge);
    result = TFileRead::kUnreadable;
  } else {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
        failure(GetLastError());
        result = TFileRead::kUnreadable;
        break;
      }
      if (n == 0) break;
      if (bytes.size() + n > limit) {
        failure(ERROR_FILE_TOO_LARGE, TFailure::kTooLarge);
        result = TFileRead::kUnreadable;
        break;
      }
      bytes.append(buffer, n);
    }
  }
  CloseHandle(file);
  if (result != TFileRead::kRead) bytes.clear();
  return result;
}

TFileLock::TFileLock(const std::string& path) {
  HANDLE file = CreateFileW(FileSystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    status_ = SystemFailure("Unable to lock", path, static_cast<long>(GetLastError()));
    return;
  }
  handle_ = file;
  OVERLAPPED at{};
  held_ = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
  if (!held_) status_ = SystemFailure("Unable to lock", path, static_cast<long>(GetLastError()));
}

TFileLock::~TFileLock() {
  if (handle_ == nullptr) return;
  if (held_) {
    OVERLAPPED at{};
    UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
  }
  CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace pv::platform
