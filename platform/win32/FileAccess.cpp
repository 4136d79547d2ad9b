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

namespace {

std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = n > 0 && text ? std::string(text, n) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

}  // namespace

TFileLock::TFileLock(std::string path) : path_(std::move(path)) {}

TFileLock::~TFileLock() {
  if (handle_ == nullptr) return;
  if (held_) {
    OVERLAPPED at{};
    UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
  }
  CloseHandle(static_cast<HANDLE>(handle_));
}

TLockTry TFileLock::Fail(const std::string& reason) {
  problem_ = "cannot lock " + path_ + ": " + reason;
  status_ = Failed(TFailure::kFileSystem, "Unable to lock", path_, 0, reason);
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  return TLockTry::kFailed;
}

TLockTry TFileLock::TryLock() {
  if (held_) return TLockTry::kHeld;
  if (handle_ == nullptr) {
    // The link itself is opened, never its target, so that a dangling one makes nothing.
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    const std::wstring name = FileSystemPath(path_);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                              kFlags, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
      // A read-only lock file still locks: LockFileEx needs only read access.
      file = CreateFileW(name.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr);
      if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
        SetLastError(ERROR_ACCESS_DENIED);
    }
    if (file == INVALID_HANDLE_VALUE) return Fail(SystemText(GetLastError()));
    handle_ = file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return Fail(SystemText(GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Fail("it is a symbolic link");
    if (GetFileType(file) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return Fail("it is not a regular file");
  }
  OVERLAPPED at{};
  if (LockFileEx(static_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &at)) {
    held_ = true;
    return TLockTry::kHeld;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return TLockTry::kBusy;
  return Fail(SystemText(error));
}

}  // namespace pv::platform
