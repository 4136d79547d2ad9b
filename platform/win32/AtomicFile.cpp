// Write a temporary file beside the target, flush it to the disk, then move it over the
// target in one step, so that a crash leaves either the old or the new file.
#include "platform/AtomicFile.h"

#include "platform/win32/WinHeaders.h"

#include "platform/TemporaryNames.h"

namespace pv::platform {

// The draft's file stays open, unshared, until its commit: another host's start-up on the same
// folder then cannot take it for a dead writer's leftover and delete it.
struct TFileDraft::Impl {
  std::string Path, Temp;
  HANDLE File = INVALID_HANDLE_VALUE;
  DWORD Attributes = INVALID_FILE_ATTRIBUTES;  // the target's when the draft was written

  void Discard() {
    if (File == INVALID_HANDLE_VALUE) return;
    CloseHandle(File);
    File = INVALID_HANDLE_VALUE;
    DeleteFileA(Temp.c_str());
  }
};

TFileDraft::TFileDraft() : impl_(std::make_unique<Impl>()) {}

TFileDraft::~TFileDraft() {
  impl_->Discard();
}

bool TFileDraft::Written() const {
  return impl_->File != INVALID_HANDLE_VALUE;
}

bool TFileDraft::Write(const std::string& path, std::string_view bytes, TStatus* status) {
  Impl& d = *impl_;
  d.Discard();
  d.Path = path;
  const auto fail = [&](DWORD code) {
    return Report(status, SystemFailure("Unable to write to", path, code));
  };
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(ERROR_DIRECTORY);
    if (attributes & FILE_ATTRIBUTE_READONLY) return fail(ERROR_ACCESS_DENIED);
  }
  d.Temp = NewTemporaryName(path, GetCurrentProcessId());
  HANDLE file =
      CreateFileA(d.Temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (!ok) {
    CloseHandle(file);
    DeleteFileA(d.Temp.c_str());
    return fail(error);
  }
  d.File = file;
  d.Attributes = attributes;
  return true;
}

bool TFileDraft::Commit(TStatus* status) {
  Impl& d = *impl_;
  if (d.File == INVALID_HANDLE_VALUE)
    return Report(status, SystemFailure("Unable to write to", d.Path, ERROR_FILE_NOT_FOUND));
  DWORD error = 0;
  const auto note = [&error](bool ok) {
    if (!ok && error == 0) error = GetLastError();
    return ok;
  };
  bool ok = note(CloseHandle(d.File) != 0);
  d.File = INVALID_HANDLE_VALUE;
  // A replaced file keeps the attributes the user gave it (hidden, system, not indexed, ...).
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = d.Attributes;
  if (ok && attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKept) != FILE_ATTRIBUTE_ARCHIVE)
    ok = note(SetFileAttributesA(d.Temp.c_str(), attributes & kKept) != 0);
  ok = ok && note(MoveFileExA(d.Temp.c_str(), d.Path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
  if (!ok) {
    DeleteFileA(d.Temp.c_str());
    return Report(status, SystemFailure("Unable to write to", d.Path, error));
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, TStatus* status) {
  TFileDraft draft;
  return draft.Write(path, bytes, status) && draft.Commit(status);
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
