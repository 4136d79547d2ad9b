// Reading the files of the data folder, and the lock that keeps two processes on one data
// folder from changing its settings at the same time.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Status.h"

namespace pv::platform {

enum class TFileRead { kRead, kMissing, kUnreadable };

// The whole of `path` into `bytes`, when it is a regular file of at most `limit` bytes. Anything
// else that stands there (a FIFO, a device, a folder, a link to one of them) is unreadable and
// is never waited for: the file is opened without blocking and looked at once it is open.
// `status`, when given, says why a file was missing or unreadable ("Unable to read <path>").
TFileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes,
                          TStatus* status = nullptr);

// An exclusive advisory lock on the file `path` (created when missing), held from construction
// to destruction; waits for another holder, in this process or another. When the lock file
// cannot be made (a missing or read-only folder) nothing is held and the work goes on without.
class TFileLock {
 public:
  explicit TFileLock(const std::string& path);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  bool Held() const { return held_; }
  // Why the lock is not held ("Unable to lock <path>" and the system's reason).
  const TStatus& Status() const { return status_; }

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
  TStatus status_;
};

}  // namespace pv::platform
