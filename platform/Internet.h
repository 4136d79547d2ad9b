// Downloads over the internet client of the platform: a session with an agent, a request for
// one address, and pull-style reads of its body. Linux: libcurl; Windows: WinInet. A body the
// server compressed (Content-Encoding) is read decoded.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/Status.h"

namespace pv::platform {

class CancelToken;

// Deadlines of one request; zero leaves that one unbounded.
struct InternetLimits {
  std::chrono::milliseconds ConnectTimeout{0};
  std::chrono::milliseconds LowSpeedTime{0};  // fail when less than 1 byte/s arrives for this long
  std::chrono::milliseconds TotalTimeout{0};
};

// How a request is opened.
enum InternetFlags : unsigned {
  kInternetReload = 1u << 0,          // always from the origin server, never from a cache
  kInternetKeepConnection = 1u << 1,  // keep-alive connections
};

// A session serves one request at a time and outlives its requests; a request to a host that
// the last one left a connection open to goes over that connection (kInternetKeepConnection).
class InternetSession {
 public:
  // Null when the platform's client cannot be started.
  static std::unique_ptr<InternetSession> Open(const std::string& agent);
  // Why the client cannot be started ("" when it can, or when the platform does not say).
  static std::string ClientProblem();
  ~InternetSession();
  InternetSession(const InternetSession&) = delete;
  InternetSession& operator=(const InternetSession&) = delete;

  const std::string& Agent() const { return agent_; }

 private:
  friend class InternetRequest;
  struct Impl;  // each platform's client defines it
  InternetSession(std::string agent, std::unique_ptr<Impl> impl);
  std::string agent_;
  std::unique_ptr<Impl> impl_;
};

class InternetRequest {
 public:
  // Sends the request for `url` and waits for the answer's head (redirects followed at most
  // 10 times, only to http, https and ftp; TLS certificates verified). Null when the address
  // cannot be opened: malformed, another scheme, unresolvable, refused, a deadline, or
  // `cancel` raised; `status`, when given, then says which ("Unable to open <url>", the kind,
  // and the client's own code and words; kTimeout when a deadline ended it: the server did not
  // answer in time). `cancel`, when given, must outlive the request; raising it from another
  // thread ends a wait in Open or Read at once.
  static std::unique_ptr<InternetRequest> Open(InternetSession& session, const std::string& url,
                                               unsigned flags, const InternetLimits& limits,
                                               CancelToken* cancel = nullptr, TStatus* status = nullptr);
  ~InternetRequest();  // closes the request
  InternetRequest(const InternetRequest&) = delete;
  InternetRequest& operator=(const InternetRequest&) = delete;

  static constexpr std::ptrdiff_t kReadFailed = -1;

  // Reads up to `size` bytes of the body into `buffer`. Returns how many were read (at least
  // 1), 0 at the end of the body, or kReadFailed when the transfer failed (dropped, a
  // deadline, cancelled); after a failure or the end every further call returns the same.
  std::ptrdiff_t Read(char* buffer, std::size_t size);
  // Why a read returned kReadFailed ("Unable to read <url>" and the client's reason).
  const TStatus& ReadFailure() const;
  // Whether a deadline ended the transfer (Read then fails).
  bool TimedOut() const;

  // The HTTP status of the answer that was kept (after the redirects followed); 0 for FTP.
  int Status() const;
  // That answer's Content-Type value as sent (empty when it has none, and for FTP).
  std::string ContentType() const;

 private:
  struct Impl;  // each platform's client defines it
  explicit InternetRequest(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pv::platform
