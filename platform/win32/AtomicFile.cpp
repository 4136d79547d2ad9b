// Write a temporary file beside the target, flush it to the disk, then move it over the
// target in one step, so that a crash leaves either the old or the new file.
#include "platform/AtomicFile.h"

#include "platform/win32/WinHeaders.h"

#include "platform/TemporaryNames.h"

namespace pv::platform {

bool WriteFileAtomically(const std::string& path, std::string_view bytes, TStatus* status) {
  const auto fail = [&](DWORD code) {
    return Report(status, SystemFailure("Unable to write to", path, code));
  };
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(ERROR_DIRECTORY);
    if (attributes & FILE_ATTRIBUTE_READONLY) return fail(ERROR_ACCESS_DENIED);
  }
  const std::string temp = NewTemporaryName(path, GetCurrentProcessId());
  HANDLE file =
      CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(GetLastError());
  DWORD error = 0;
  const auto note = [&error](bool ok) {
    if (!ok && error == 0) error = GetLastError();
    return ok;
  };
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    ok = note(WriteFile(file, bytes.data(), chunk, &written, nullptr) != 0 && written > 0);
    bytes.remove_prefix(written);
  }
  ok = ok && note(FlushFileBuffers(file) != 0);
  ok = note(CloseHandle(file) != 0) && ok;
  // A replaced file keeps the attributes the user gave it (hidden, system, not indexed, ...).
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (ok && attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKept) != FILE_ATTRIBUTE_ARCHIVE)
    ok = note(SetFileAttributesA(temp.c_str(), attributes & kKept) != 0);
  ok = ok &&
       note(MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
  if (!ok) {
    DeleteFileA(temp.c_str());
    return fail(error);
  }
  return true;
}

void RemoveLeftoverTemporaryFiles(const std::string& folder,
                                  const std::function<bool(std::string_view)>& ours) {
  const std::string prefix =
      folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder : folder + "\\";
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((prefix + "*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const auto temp = ParseTemporaryName(found.cFileName);
    if (!temp || !ours(temp->Target)) continue;
    // A writer at work holds its file open without sharing: the deletion fails and it stays.
    DeleteFileA((prefix + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace pv::platform
