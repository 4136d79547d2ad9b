#include "platform/FileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

TFileLock::TFileLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    status_ = SystemFailure("Unable to lock", path, errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    status_ = SystemFailure("Unable to lock", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return;
  }
  int locked;
  do {
    locked = ::flock(fd_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  held_ = locked == 0;
  if (!held_) status_ = SystemFailure("Unable to lock", path, errno);
}

TFileLock::~TFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

}  // namespace pv::platform
