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

enum class TLockTry { kHeld, kBusy, kFailed };

// An exclusive advisory lock on the file `path`, across processes; within one process each
// TFileLock is a holder of its own. The file is made when missing. It must be a regular file
// itself: through a link (to the settings file, which every change replaces by another file, or
// to a device) the holders would not lock one and the same file, and a dangling link would
// have its target made. Nothing is taken before the first TryLock; the destructor lets go.
class TFileLock {
 public:
  explicit TFileLock(std::string path);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // One try that never waits: kHeld (also when held already), kBusy while another holder has
  // it, kFailed when it cannot be taken at all (Problem() then says why).
  TLockTry TryLock();
  bool Held() const { return held_; }
  // "cannot lock <path>: <the system's reason>", after a kFailed try.
  const std::string& Problem() const { return problem_; }
  // The same as a status: "Unable to lock <path>" and the system's reason.
  const TStatus& Status() const { return status_; }

 private:
  TLockTry Fail(const std::string& reason);

  std::string path_;
  std::string problem_;
  TStatus status_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

}  // namespace pv::platform
