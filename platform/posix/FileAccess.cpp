#include "platform/FileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
    // Straight into the string, one byte more than the file's size so that the read which
    // finds the end needs no room of its own; a file that grows meanwhile gets more room, and
    // the limit holds for what is read.
    const std::size_t room = limit < SIZE_MAX ? limit + 1 : limit;
    std::size_t got = 0;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
      if (got == bytes.size()) {
        if (got > limit) {
          failure(EFBIG, TFailure::kTooLarge);
          result = TFileRead::kUnreadable;
          break;
        }
        bytes.resize(std::min(room, got + std::max<std::size_t>(got, 65536)));
      }
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        failure(errno);
        result = TFileRead::kUnreadable;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (result != TFileRead::kRead) bytes.clear();
  return result;
}

struct TFileLock::Impl {
  int fd = -1;
};

TFileLock::TFileLock(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {}

TFileLock::~TFileLock() {
  if (impl_->fd >= 0) ::close(impl_->fd);  // closing lets the lock go
}

TLockTry TFileLock::Fail(const std::string& reason) {
  problem_ = "cannot lock " + path_ + ": " + reason;
  status_ = Failed(TFailure::kFileSystem, "Unable to lock", path_, 0, reason);
  if (impl_->fd >= 0) ::close(impl_->fd);
  impl_->fd = -1;
  return TLockTry::kFailed;
}

TLockTry TFileLock::TryLock() {
  if (held_) return TLockTry::kHeld;
  if (impl_->fd < 0) {
    // O_NOFOLLOW: a link is refused, a dangling one included, whose target O_CREAT would make.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    impl_->fd = ::open(path_.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    if (impl_->fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      // A read-only lock file still locks: flock needs no write access.
      const int denied = errno;
      impl_->fd = ::open(path_.c_str(), O_RDONLY | kFlags);
      if (impl_->fd < 0 && errno == ENOENT) errno = denied;
    }
    if (impl_->fd < 0) return Fail(errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
    struct stat st {};
    if (::fstat(impl_->fd, &st) != 0) return Fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail("it is not a regular file");
  }
  if (::flock(impl_->fd, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return TLockTry::kHeld;
  }
  if (errno == EWOULDBLOCK || errno == EINTR) return TLockTry::kBusy;
  return Fail(std::strerror(errno));
}

}  // namespace pv::platform
