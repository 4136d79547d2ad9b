// How a platform service says that it failed: what it tried, on which path or address, and the
// system's own number and words for the failure (errno and strerror, curl's code and message,
// WinInet's or Windows' error code and its message), so that a message can say why.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace pv::platform {

// The kinds of failure that callers tell apart; each service maps the system's codes to them.
enum class TFailure : unsigned char {
  kNone,
  kMissing,      // no such file or folder
  kDenied,       // no permission, or a file the user made read-only
  kNoSpace,      // the disk is full, or a file-size limit was reached
  kNotRegular,   // a folder, a device or a FIFO where a file should be, or a file too large to read
  kFileSystem,   // any other failure of the file system
  kBadAddress,   // a malformed address, or one of a scheme that is not fetched
  kHostUnknown,  // the host name does not resolve
  kRefused,      // the connection was refused
  kTimeout,      // no answer within a deadline
  kCertificate,  // the server's certificate was refused
  kDropped,      // the connection broke off before the answer was whole
  kHttpStatus,   // the server answered with an error status (Code holds it)
  kTooLarge,     // more than a limit allows
  kNoMemory,     // memory ran out
  kCancelled,    // a stop request ended it
  kNetwork,      // any other failure of the internet client
  kNoLibrary,    // a system library the work needs cannot be loaded
  kOther,
};

struct TStatus {
  TFailure Failure = TFailure::kNone;
  std::string What;        // what was attempted, as the message begins: "Unable to write to"
  std::string Subject;     // the path or the address it was attempted on
  long Code = 0;           // the system's number for the failure (0 when it has none)
  std::string SystemText;  // the system's own words for it (may be empty)

  bool Ok() const { return Failure == TFailure::kNone; }
  // "<What> <Subject>: <SystemText>", or without the reason when there is none.
  std::string Message() const {
    std::string message = What;
    if (!Subject.empty()) message.append(message.empty() ? "" : " ").append(Subject);
    if (!SystemText.empty()) message.append(message.empty() ? "" : ": ").append(SystemText);
    return message;
  }
};

inline TStatus Failed(TFailure failure, std::string what, std::string subject, long code = 0,
                      std::string systemText = {}) {
  return TStatus{failure, std::move(what), std::move(subject), code, std::move(systemText)};
}

// A status carried as an exception where a failure ends an operation; what() is its Message().
class TStatusError : public std::runtime_error {
 public:
  explicit TStatusError(TStatus status) : std::runtime_error(status.Message()), status_(std::move(status)) {}
  const TStatus& Status() const { return status_; }

 private:
  TStatus status_;
};

// A failure of a system call, from its error number (errno on Linux, GetLastError() on
// Windows): the kind and the words are the system's for that number.
TStatus SystemFailure(std::string what, std::string subject, long code);

// The error number the last failed system call of this thread left (errno, GetLastError()).
long LastSystemError();

// Stores `status` where a caller asked for it (`out` may be null); returns false, so that a
// failing path can end in `return Report(out, ...)`.
inline bool Report(TStatus* out, TStatus status) {
  if (out) *out = std::move(status);
  return false;
}

}  // namespace pv::platform
