// Downloads one watched page into memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace pv::platform {
class CancelToken;
class InternetSession;
}  // namespace pv::platform

namespace pv::watch {

struct FetchLimits {
  std::chrono::milliseconds ConnectTimeout{30'000};
  std::chrono::milliseconds LowSpeedTime{60'000};  // abort below 1 byte/s for this long
  std::chrono::milliseconds TotalTimeout{300'000};
  std::size_t MaxBody = std::size_t{64} * 1024 * 1024;
};

// What a download learnt of the answer besides its body.
struct FetchAnswer {
  int Status = 0;           // HTTP status of the answer kept after redirects; 0 for FTP or none
  std::string ContentType;  // its Content-Type value as sent, empty when none
  bool TimedOut = false;    // a deadline ended the download: the host did not answer in time
  // Why the body is not whole, when it is not: the client's failure, an HTTP error status
  // (kHttpStatus, Code the status), a redirect left standing, the size cap (kTooLarge, Code the
  // cap) or memory.
  platform::TStatus Failure;
};

// The agent every request sends.
inline constexpr const char* kAgent = "SessionName";

// Appends the response body of `url` to `stream`, decoded when the server compressed it (the
// cap counts decoded bytes). `session` may be null: the call then opens its own session with
// kAgent. Only http://, https:// and ftp:// are fetched (and followed). Never throws and
// reports nothing; returns true when the body arrived whole (the read loop ended at a read of
// 0 bytes), false when nothing could be opened, the answer is an HTTP error (status 400 or
// above) or a redirect (301 to 308) that was not followed (neither body is the page, neither
// is read), or the body was cut by a failed read, a
// deadline, the size cap or `cancel`. `answer`, when given, receives the status and type of
// the answer when one came, whether a deadline ended the download, and why the body is not
// whole.
bool FetchPage(platform::InternetSession* session, const std::string& url, std::string& stream,
               platform::CancelToken* cancel = nullptr, const FetchLimits& limits = FetchLimits{},
               FetchAnswer* answer = nullptr);

// The host name of an address, as the downloads to one host are counted: the part after
// "scheme://" up to the path, without user info or port, A to Z in lower case ("[::1]" for
// an IPv6 literal). Empty when the address has no "://".
std::string UrlHost(std::string_view url);

}  // namespace pv::watch
