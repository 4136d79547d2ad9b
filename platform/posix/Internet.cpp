// Downloads through libcurl's multi interface, driven from the caller's thread so that a read
// pulls only as much of the transfer as it needs and a cancel request can wake any wait.
#include "platform/Internet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/Ascii.h"
#include "platform/Cancel.h"
#include "platform/ContentDecoder.h"
#include "platform/posix/CurlLibrary.h"

namespace pv::platform {

namespace {

constexpr long kMaxRedirects = 10;
constexpr int kPollStepMs = 1000;  // curl shortens it to its own next deadline
// Body bytes held for the reader at most: past it the transfer pauses until they are read, so
// a small compressed body that decodes to gigabytes never sits in memory whole.
constexpr std::size_t kMaxPending = std::size_t{256} * 1024;

// Every call below follows a session's start, which needs the library loaded.
const curl::TApi& Curl() {
  return *curl::Api();
}

bool GlobalInit() {
  static const bool ok = curl::Api() && Curl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// curl's encoding turns a space in the query into "+", which many servers take for a plus
// sign; WinInet sends "%20" there, as in the path. The authority is left to curl.
std::string EncodeSpacesAfterAuthority(const std::string& url) {
  std::size_t at = url.find("://");
  at = at == std::string::npos ? 0 : url.find_first_of("/?#", at + 3);
  if (at == std::string::npos) return url;
  std::string out(url, 0, at);
  for (; at < url.size(); ++at) {
    if (url[at] == ' ') {
      out += "%20";
    } else {
      out += url[at];
    }
  }
  return out;
}

// The wake-up of a cancel request may run on another thread after the request is gone (the
// token calls a copy of its wakers outside its lock); it reaches the multi handle only
// through this, which the request clears before it frees the handle.
struct TWakeTarget {
  std::mutex Mutex;
  CURLM* Multi = nullptr;
};

// The kind of a transfer's failure, from curl's code and the system's error number behind it.
TFailure FailureOfCurl(CURLcode code, long osErrno) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TFailure::kBadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
      return TFailure::kHostUnknown;
    case CURLE_COULDNT_CONNECT:
      return osErrno == ECONNREFUSED ? TFailure::kRefused : TFailure::kNetwork;
    case CURLE_OPERATION_TIMEDOUT:
      return TFailure::kTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TFailure::kCertificate;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return TFailure::kDropped;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_WRITE_ERROR:  // only our body callback fails a write: it ran out of memory
      return TFailure::kNoMemory;
    default:
      return TFailure::kNetwork;
  }
}

}  // namespace

// The session's multi handle, made at its first request and kept: its connection cache lets
// the next request to a host go over the connection the last one left open.
struct InternetSession::Impl {
  CURLM* Multi = nullptr;
  ~Impl() {
    if (Multi) Curl().multi_cleanup(Multi);
  }
};

InternetSession::InternetSession(std::string agent, std::unique_ptr<Impl> impl)
    : agent_(std::move(agent)), impl_(std::move(impl)) {}

InternetSession::~InternetSession() = default;

std::string InternetSession::ClientProblem() {
  if (!curl::Api()) return curl::Problem();
  return GlobalInit() ? std::string() : "libcurl could not be initialised (curl_global_init)";
}

std::unique_ptr<InternetSession> InternetSession::Open(const std::string& agent) {
  if (!GlobalInit()) return nullptr;
  return std::unique_ptr<InternetSession>(new InternetSession(agent, std::make_unique<Impl>()));
}

struct InternetRequest::Impl {
  std::string Address;  // as the caller gave it, for the status
  CURLU* Url = nullptr;
  CURL* Easy = nullptr;
  CURLM* Multi = nullptr;  // the session's
  bool Added = false;
  CancelToken* Cancel = nullptr;
  std::shared_ptr<TWakeTarget> Wake = std::make_shared<TWakeTarget>();
  int Subscription = 0;

  std::string Pending;  // body bytes delivered by curl (as sent, compressed or not) and not yet read
  std::size_t PendingPos = 0;
  std::string Encoding;                      // the Content-Encoding of the answer whose head came last
  std::unique_ptr<TContentDecoder> Decoder;  // made at the first read, once the head is known
  bool HeadDone = false;
  bool Finished = false;
  bool Failed = false;
  bool Paused = false;
  bool TimedOut = false;                 // a deadline ended the transfer
  char ErrorText[CURL_ERROR_SIZE] = {};  // curl's own words for it
  TStatus Failure;                       // why the transfer failed, once it has

  ~Impl() {
    if (Cancel && Subscription) Cancel->Unsubscribe(Subscription);
    {
      std::lock_guard lock(Wake->Mutex);
      Wake->Multi = nullptr;
    }
    if (Added) Curl().multi_remove_handle(Multi, Easy);
    if (Easy) Curl().easy_cleanup(Easy);
    if (Url) Curl().url_cleanup(Url);
  }

  bool Cancelled() const { return Cancel && Cancel->Cancelled(); }
  bool HasPending() const { return PendingPos < Pending.size(); }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    // No exception may cross curl's C frames: a failed append aborts the transfer instead.
    try {
      auto* impl = static_cast<Impl*>(self);
      if (impl->Pending.size() - impl->PendingPos >= kMaxPending) {
        // curl keeps this piece and hands it again when the transfer goes on.
        impl->Paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      impl->Pending.append(data, size * count);
      return size * count;
    } catch (...) {
      return 0;
    }
  }

  // The head of the answer the client stays with: a blank line after a final status (not 1xx,
  // not a redirect that is followed). The head of a redirect that is refused or of FTP ends
  // with the first body byte or the end of the transfer instead.
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    std::string_view line(data, size * count);
    // No exception may cross curl's C frames.
    try {
      if (StartsWithIgnoringAsciiCase(line, "HTTP/")) {
        impl->Encoding.clear();  // a new answer: a redirect's or a 1xx's codings are not its own
      } else if (StartsWithIgnoringAsciiCase(line, "content-encoding:")) {
        std::string_view value = line.substr(17);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
        if (!impl->Encoding.empty()) impl->Encoding += ',';
        impl->Encoding.append(value);
      }
    } catch (...) {
      return 0;
    }
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      Curl().easy_getinfo(impl->Easy, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200 && (status < 300 || status >= 400)) impl->HeadDone = true;
    }
    return size * count;
  }

  // Drives the transfer until `ready()` holds, it ends, or a cancel request arrives.
  template <typename Ready>
  void Pump(Ready ready) {
    while (!Finished && !ready()) {
      if (Cancelled()) {
        Finish(true, CURLE_ABORTED_BY_CALLBACK);
        return;
      }
      int running = 0;
      if (Curl().multi_perform(Multi, &running) != CURLM_OK) {
        Finish(true, CURLE_OUT_OF_MEMORY);
        return;
      }
      int left = 0;
      while (CURLMsg* msg = Curl().multi_info_read(Multi, &left))
        if (msg->msg == CURLMSG_DONE) {
          // The connect, low-speed and total deadlines all end a transfer this way.
          TimedOut = msg->data.result == CURLE_OPERATION_TIMEDOUT;
          Finish(msg->data.result != CURLE_OK, msg->data.result);
        }
      if (Finished || ready()) return;
      if (Curl().multi_poll(Multi, nullptr, 0, kPollStepMs, nullptr) != CURLM_OK) {
        Finish(true, CURLE_OUT_OF_MEMORY);
        return;
      }
    }
  }

  void Finish(bool failed, CURLcode result = CURLE_OK) {
    Finished = true;
    if (failed && !Failed) {
      Failed = true;
      if (Cancelled()) {
        Failure = Describe(TFailure::kCancelled, 0, "the check was stopped");
      } else {
        long osErrno = 0;
        Curl().easy_getinfo(Easy, CURLINFO_OS_ERRNO, &osErrno);
        const char* words = ErrorText[0] != '\0' ? ErrorText : Curl().easy_strerror(result);
        Failure = Describe(FailureOfCurl(result, osErrno), static_cast<long>(result), words);
      }
    }
  }

  TStatus Describe(TFailure kind, long code, std::string words) const {
    return platform::Failed(kind, HeadDone ? "Unable to read" : "Unable to open", Address, code,
                            std::move(words));
  }

  bool Configure(InternetSession& session, const std::string& url, unsigned flags,
                 const InternetLimits& limits) {
    // No scheme guessing: an address must name its scheme, and only these three are fetched.
    if (url.find('\0') != std::string::npos) return false;
    // Spaces and other bytes outside ASCII are sent percent-encoded, as WinInet does.
    const std::string encoded = EncodeSpacesAfterAuthority(url);
    if (Curl().url_set(Url, CURLUPART_URL, encoded.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK)
      return false;
    char* scheme = nullptr;
    if (Curl().url_get(Url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    bool allowed = EqualsIgnoringAsciiCase(scheme, "http") || EqualsIgnoringAsciiCase(scheme, "https") ||
                   EqualsIgnoringAsciiCase(scheme, "ftp");
    Curl().free(scheme);
    if (!allowed) return false;

    bool ok = Curl().easy_setopt(Easy, CURLOPT_CURLU, Url) == CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      ok = ok && Curl().easy_setopt(Easy, option, value) == CURLE_OK;
    };
#if LIBCURL_VERSION_NUM >= 0x075500
    set(CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
#else
    set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS | CURLPROTO_FTP));
    set(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS | CURLPROTO_FTP));
#endif
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_USERAGENT, session.Agent().c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The codings we decode are asked for, and a compressed answer is decoded by us (some
    // servers compress unasked): curl's own decoding takes a compressed body cut short for a
    // whole one.
    set(CURLOPT_ACCEPT_ENCODING, AcceptedContentEncodings());
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // There is no cache here, so every request already goes to the origin (kInternetReload).
    if (!(flags & kInternetKeepConnection)) set(CURLOPT_FORBID_REUSE, 1L);
    if (limits.ConnectTimeout.count() > 0)
      set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.ConnectTimeout.count()));
    if (limits.TotalTimeout.count() > 0)
      set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.TotalTimeout.count()));
    if (limits.LowSpeedTime.count() > 0) {
      set(CURLOPT_LOW_SPEED_LIMIT, 1L);
      set(CURLOPT_LOW_SPEED_TIME, static_cast<long>((limits.LowSpeedTime.count() + 999) / 1000));
    }
    set(CURLOPT_ERRORBUFFER, ErrorText);
    set(CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    return ok;
  }
};

InternetRequest::InternetRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InternetRequest::~InternetRequest() = default;

std::unique_ptr<InternetRequest> InternetRequest::Open(InternetSession& session, const std::string& url,
                                                       unsigned flags, const InternetLimits& limits,
                                                       CancelToken* cancel, TStatus* status) {
  auto impl = std::make_unique<Impl>();
  impl->Address = url;
  const auto fail = [&](TFailure kind, long code, std::string words) {
    Report(status, Failed(kind, "Unable to open", url, code, std::move(words)));
    return nullptr;
  };
  impl->Url = Curl().url();
  impl->Easy = Curl().easy_init();
  if (!session.impl_->Multi) session.impl_->Multi = Curl().multi_init();
  impl->Multi = session.impl_->Multi;
  if (!impl->Url || !impl->Easy || !impl->Multi)
    return fail(TFailure::kNoMemory, CURLE_OUT_OF_MEMORY, Curl().easy_strerror(CURLE_OUT_OF_MEMORY));
  if (!impl->Configure(session, url, flags, limits))
    return fail(TFailure::kBadAddress, CURLE_URL_MALFORMAT, "not an http, https or ftp address");
  if (Curl().multi_add_handle(impl->Multi, impl->Easy) != CURLM_OK)
    return fail(TFailure::kNoMemory, CURLE_OUT_OF_MEMORY, Curl().easy_strerror(CURLE_OUT_OF_MEMORY));
  impl->Added = true;

  impl->Wake->Multi = impl->Multi;
  if (cancel) {
    impl->Cancel = cancel;
    impl->Subscription = cancel->Subscribe([wake = impl->Wake] {
      std::lock_guard lock(wake->Mutex);
      if (wake->Multi) Curl().multi_wakeup(wake->Multi);
    });
  }

  Impl& r = *impl;
  r.Pump([&r] { return r.HeadDone || r.HasPending(); });
  // A transfer that failed before an answer arrived never opened; one that failed later
  // opened and reports the failure at its read.
  if (r.Cancelled()) return fail(TFailure::kCancelled, 0, "the check was stopped");
  if (r.Failed && !r.HeadDone && !r.HasPending()) {
    Report(status, r.Failure);
    return nullptr;
  }
  return std::unique_ptr<InternetRequest>(new InternetRequest(std::move(impl)));
}

std::ptrdiff_t InternetRequest::Read(char* buffer, std::size_t size) {
  Impl& r = *impl_;
  if (size == 0) return kReadFailed;
  // Every header of the answer has come before its first body byte or its end.
  if (!r.Decoder) r.Decoder = std::make_unique<TContentDecoder>(r.Encoding);
  for (;;) {
    // The end, or a failure, stays what it was even when a cancel request comes after it.
    if (r.Cancelled() && (r.HasPending() || !r.Finished)) {
      r.Finish(true, CURLE_ABORTED_BY_CALLBACK);
      return kReadFailed;
    }
    std::string_view in(r.Pending.data() + r.PendingPos, r.Pending.size() - r.PendingPos);
    const std::size_t n = r.Decoder->Decode(in, buffer, size);
    r.PendingPos = r.Pending.size() - in.size();
    if (r.Decoder->Failed()) {
      const bool first = !r.Failed;
      r.Finish(true, CURLE_BAD_CONTENT_ENCODING);
      if (first && !r.Cancelled())
        r.Failure =
            r.Describe(TFailure::kNetwork, CURLE_BAD_CONTENT_ENCODING, "the compressed body is damaged");
      return kReadFailed;
    }
    if (n > 0) return static_cast<std::ptrdiff_t>(n);
    // Everything that arrived is read.
    if (r.Finished) {
      if (r.Failed) return kReadFailed;
      if (r.Decoder->Whole()) return 0;
      r.Failure =
          r.Describe(TFailure::kDropped, CURLE_PARTIAL_FILE, "the compressed body ended before its end");
      return kReadFailed;
    }
    r.Pending.clear();
    r.PendingPos = 0;
    if (r.Paused) {
      r.Paused = false;
      // Hands the kept piece to OnBody at once, or fails the transfer.
      if (Curl().easy_pause(r.Easy, CURLPAUSE_CONT) != CURLE_OK) r.Finish(true, CURLE_WRITE_ERROR);
    }
    r.Pump([&r] { return r.HasPending(); });
  }
}

bool InternetRequest::TimedOut() const {
  return impl_->TimedOut;
}

const TStatus& InternetRequest::ReadFailure() const {
  return impl_->Failure;
}

int InternetRequest::Status() const {
  // Only FTP answers with codes of its own; every other scheme fetched speaks HTTP, so that an
  // error status is never read as 0 whatever the scheme's name.
  const char* scheme = nullptr;
  if (Curl().easy_getinfo(impl_->Easy, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme &&
      EqualsIgnoringAsciiCase(scheme, "ftp"))
    return 0;
  long status = 0;
  Curl().easy_getinfo(impl_->Easy, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

std::string InternetRequest::ContentType() const {
  const char* type = nullptr;
  if (Curl().easy_getinfo(impl_->Easy, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type) return {};
  return type;
}

}  // namespace pv::platform
