/*
 * Builds a failed TStatus from an errno value, joining a coarse TFailure class and the system's
 * message to the caller's words.
 */
#include "platform/Status.h"

#include <cerrno>
#include <cstring>

namespace pv::platform {

namespace {

TFailure FailureOfErrno(long code) {
  switch (code) {
    // Zero is no errno value, so it must not reach the default and pass for a file system error.
    case 0:
      return TFailure::kOther;
    case ENOENT:
    case ENOTDIR:
      return TFailure::kMissing;
    case EACCES:
    case EPERM:
    case EROFS:
      return TFailure::kDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return TFailure::kNoSpace;
    case EISDIR:
      return TFailure::kNotRegular;
    case ENOMEM:
      return TFailure::kNoMemory;
    case ECONNREFUSED:
      return TFailure::kRefused;
    case ETIMEDOUT:
      return TFailure::kTimeout;
    default:
      return TFailure::kFileSystem;
  }
}

}  // namespace

TStatus SystemFailure(std::string what, std::string subject, long code) {
  char buffer[256] = {};
  // The GNU strerror_r returns its text, which may not be in the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  // The raw code goes along with its class: EIO, say, becomes kFileSystem but keeps its number.
  return Failed(FailureOfErrno(code), std::move(what), std::move(subject), code, text ? text : "");
}

long LastSystemError() {
  // Per thread, and later calls may overwrite it: read it straight after the failing call.
  return errno;
}

}  // namespace pv::platform
