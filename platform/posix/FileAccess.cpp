#include "platform/FileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pv::platform {

TFileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes, TStatus* status) {
  bytes.clear();
  const auto failure = [&](long code, TFailure kind = TFailure::kNone) {
    TStatus why = SystemFailure("Unable to read", path, code);
    if (kind != TFailure::kNone) why.Failure = kind;
    Report(status, std::move(why));
  };
  // Without O_NONBLOCK a FIFO would hold the open until a writer came, perhaps for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    failure(error);
    return (error == ENOENT || error == ENOTDIR) ? TFileRead::kMissing : TFileRead::kUnreadable;
  }
  TFileRead result = TFileRead::kRead;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    failure(errno);
    result = TFileRead::kUnreadable;
  } else if (!S_ISREG(st.st_mode)) {
    failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, TFailure::kNotRegular);
    result = TFileRead::kUnreadable;
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    failure(EFBIG, TFailure::kTooLarge);
    result = TFileRead::kUnreadable;
  } else {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        failure(errno);
        result = TFileRead::kUnreadable;
        break;
      }
      // The file may grow while it is read: the limit holds for what is read.
      if (bytes.size() + static_cast<std::size_t>(n) > limit) {
        failure(EFBIG, TFailure::kTooLarge);
        result = TFileRead::kUnreadable;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (result != TFileRead::kRead) bytes.clear();
  return result;
}

TFileLock::TFileLock(std::string path) : path_(std::move(path)) {}

TFileLock::~TFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

TLockTry TFileLock::Fail(const std::string& reason) {
  problem_ = "cannot lock " + path_ + ": " + reason;
  status_ = Failed(TFailure::kFileSystem, "Unable to lock", path_, 0, reason);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return TLockTry::kFailed;
}

TLockTry TFileLock::TryLock() {
  if (held_) return TLockTry::kHeld;
  if (fd_ < 0) {
    // O_NOFOLLOW: a link is refused, a dangling one included, whose target O_CREAT would make.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      // A read-only lock file still locks: flock needs no write access.
      const int denied = errno;
      fd_ = ::open(path_.c_str(), O_RDONLY | kFlags);
      if (fd_ < 0 && errno == ENOENT) errno = denied;
    }
    if (fd_ < 0) return Fail(errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail("it is not a regular file");
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return TLockTry::kHeld;
  }
  if (errno == EWOULDBLOCK || errno == EINTR) return TLockTry::kBusy;
  return Fail(std::strerror(errno));
}

}  // namespace pv::platform
