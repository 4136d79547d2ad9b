// Write a temporary file beside the target, fsync it, then rename it over the target: the
// rename is atomic within one file system, so readers see either the old or the new bytes.
#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "platform/TemporaryNames.h"

namespace pv::platform {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file a chain of symbolic links at `path` ends in (`path` itself when it is none).
bool FollowLinks(std::string path, std::string& target) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = path;
      return true;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return false;
    std::string link(buffer, static_cast<std::size_t>(n));
    if (link.front() != '/') {
      const auto slash = path.rfind('/');
      link.insert(0, slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    }
    path = std::move(link);
  }
  return false;  // a loop
}

}  // namespace

struct TFileDraft::Impl {
  std::string Path;  // as the caller named it, for the messages
  std::string Target, Temp;
  bool Written = false;

  void Discard() {
    if (Written) ::unlink(Temp.c_str());
    Written = false;
  }
};

TFileDraft::TFileDraft() : impl_(std::make_unique<Impl>()) {}

TFileDraft::~TFileDraft() {
  impl_->Discard();
}

bool TFileDraft::Written() const {
  return impl_->Written;
}

bool TFileDraft::Write(const std::string& path, std::string_view bytes, TStatus* status) {
  Impl& d = *impl_;
  d.Discard();
  d.Path = path;
  const auto fail = [&](long code) {
    return Report(status, SystemFailure("Unable to write to", path, code));
  };
  if (!FollowLinks(path, d.Target)) return fail(ELOOP);
  struct stat old {};
  const bool replacing = ::stat(d.Target.c_str(), &old) == 0;
  if (replacing) {
    if (!S_ISREG(old.st_mode)) return fail(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    // Read-only to the user: the mode alone says so, whoever we run as.
    if ((old.st_mode & 0222) == 0) return fail(EACCES);
    if (::access(d.Target.c_str(), W_OK) != 0) return fail(errno);
  }
  d.Temp = NewTemporaryName(d.Target, static_cast<uint64_t>(::getpid()));
  // O_EXCL: whatever stands at the name (a link to elsewhere) is never written through.
  const int fd = ::open(d.Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno);
  // A replaced file keeps its owner where the process may give it (root may; others may keep a
  // group they belong to), then its mode: after the owner, which may clear set-id bits.
  if (replacing) {
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
      (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
  }
  int error = 0;
  const auto note = [&error](bool ok) {
    if (!ok && error == 0) error = errno;
    return ok;
  };
  // The flush before the rename: a crash after it then finds the new bytes whole, never a file
  // the rename made visible before its data reached the disk.
  bool ok = note(WriteAll(fd, bytes)) && note(::fsync(fd) == 0);
  ok = note(::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(d.Temp.c_str());
    return fail(error);
  }
  d.Written = true;
  return true;
}

bool TFileDraft::Commit(TStatus* status) {
  Impl& d = *impl_;
  if (!d.Written) return Report(status, SystemFailure("Unable to write to", d.Path, ENOENT));
  d.Written = false;
  if (std::rename(d.Temp.c_str(), d.Target.c_str()) != 0) {
    const int error = errno;
    ::unlink(d.Temp.c_str());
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
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    const auto temp = ParseTemporaryName(entry->d_name);
    if (!temp || !ours(temp->Target)) continue;
    // A writer that still runs may be about to rename its file.
    if (::kill(static_cast<pid_t>(temp->Process), 0) == 0 || errno != ESRCH) continue;
    const std::string file = prefix + entry->d_name;
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
  }
  ::closedir(dir);
}

}  // namespace pv::platform
