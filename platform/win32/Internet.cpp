// Downloads through WinInet. Under Wine a blocked InternetOpenUrlA or InternetReadFile ends
// neither when its handle is closed from another thread nor at the receive timeout, so every
// blocking call runs on a helper thread of the request and the caller waits for it with the
// deadlines and the stop request; a call that overstays them is abandoned. The helper then
// finishes on its own time and frees what it holds; it keeps this module loaded until it
// ends, so that a library freed meanwhile is not unmapped under it.
// Redirects are followed here (at most 10, only to http, https and ftp), not by WinInet.
#include "platform/Internet.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Cancel.h"
#include "platform/ContentDecoder.h"
#include "platform/win32/Win32Internet.h"
#include "platform/win32/WinHeaders.h"
// After windows.h, which it builds on.
#include <wininet.h>

namespace pv::platform {

namespace {

constexpr int kMaxRedirects = 10;
using Clock = std::chrono::steady_clock;

// One blocking call at a time, handed from the request to its helper thread.
struct TCall {
  enum TOp { kNone, kOpenUrl, kRead, kQuit };

  std::mutex Mutex;
  std::condition_variable Changed;
  TOp Op = kNone;
  bool Done = false;
  bool Abandoned = false;  // the request gave up: the helper frees the handles and ends
  bool Cancelled = false;  // the stop request was raised
  bool Connected = false;  // the connection of the current kOpenUrl stands

  // The handles; the request's thread uses them while the helper is idle, the helper while
  // a call runs. After Abandoned only the helper touches them.
  HINTERNET Root = nullptr;
  HINTERNET Request = nullptr;

  // kOpenUrl
  std::string Url;
  std::string Headers;
  DWORD Flags = 0;
  // kRead
  std::vector<char> Buffer;
  DWORD Wanted = 0;
  DWORD Got = 0;
  bool Ok = false;
  DWORD Error = 0;  // GetLastError() of a call that failed

  void CloseHandles() {
    // No more calls into this module for these handles, whenever WinInet would make them.
    if (Root) InternetSetStatusCallbackA(Root, nullptr);
    if (Request) InternetSetStatusCallbackA(Request, nullptr);
    if (Request) InternetCloseHandle(Request);
    if (Root) InternetCloseHandle(Root);
    Request = nullptr;
    Root = nullptr;
  }

  void Run(TOp op) {
    if (op == kOpenUrl) {
      HINTERNET request =
          InternetOpenUrlA(Root, Url.c_str(), Headers.c_str(), static_cast<DWORD>(Headers.size()), Flags,
                           reinterpret_cast<DWORD_PTR>(this));
      const DWORD error = request ? 0 : GetLastError();
      std::lock_guard lock(Mutex);
      if (Request) InternetCloseHandle(Request);
      Request = request;
      Ok = request != nullptr;
      Error = error;
    } else if (op == kRead) {
      // Asking what has arrived first keeps a read from waiting for a whole buffer on a
      // trickle.
      DWORD available = 0;
      bool ok = InternetQueryDataAvailable(Request, &available, 0, 0) != 0;
      DWORD got = 0;
      if (ok && available > 0) {
        const DWORD n = std::min(available, Wanted);
        if (Buffer.size() < n) Buffer.resize(n);
        ok = InternetReadFile(Request, Buffer.data(), n, &got) != 0;
      }
      const DWORD error = ok ? 0 : GetLastError();
      std::lock_guard lock(Mutex);
      Ok = ok;
      Got = got;
      Error = error;
    }
  }
};

// WinInet reports the steps of a blocking call in the thread that makes it (the helper,
// which keeps its TCall alive meanwhile): the connection marks the end of the connect time.
void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD) {
  // A connection kept alive from before shows only the sending of the request.
  if ((status != INTERNET_STATUS_CONNECTED_TO_SERVER && status != INTERNET_STATUS_SENDING_REQUEST) ||
      context == 0)
    return;
  auto* call = reinterpret_cast<TCall*>(context);
  {
    std::lock_guard lock(call->Mutex);
    call->Connected = true;
  }
  call->Changed.notify_all();
}

void HelperLoop(const std::shared_ptr<TCall>& call) {
  for (;;) {
    TCall::TOp op;
    {
      std::unique_lock lock(call->Mutex);
      call->Changed.wait(lock, [&] { return call->Op != TCall::kNone || call->Abandoned; });
      if (call->Abandoned || call->Op == TCall::kQuit) {
        call->CloseHandles();
        return;
      }
      op = call->Op;
    }
    call->Run(op);
    {
      std::lock_guard lock(call->Mutex);
      call->Op = TCall::kNone;
      call->Done = true;
      if (call->Abandoned) {
        call->CloseHandles();
        return;
      }
    }
    call->Changed.notify_all();
  }
}

struct THelperStart {
  std::shared_ptr<TCall> Call;
  HMODULE Module;
};

DWORD WINAPI HelperThread(void* parameter) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<THelperStart> start(static_cast<THelperStart*>(parameter));
    module = start->Module;
    try {
      HelperLoop(start->Call);
    } catch (...) {
    }
  }
  FreeLibraryAndExitThread(module, 0);
}

// Starts the helper thread, which holds a reference to this module until it ends.
bool StartHelper(const std::shared_ptr<TCall>& call) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&HelperThread),
                          &module))
    return false;
  auto* start = new THelperStart{call, module};
  HANDLE thread = CreateThread(nullptr, 0, HelperThread, start, 0, nullptr);
  if (!thread) {
    delete start;
    FreeLibrary(module);
    return false;
  }
  CloseHandle(thread);
  return true;
}

DWORD Milliseconds(std::chrono::milliseconds ms) {
  return static_cast<DWORD>(std::clamp<long long>(ms.count(), 1, 0x7fffffffLL));
}

bool AllowedScheme(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  LowerAsciiInPlace(scheme);
  return scheme == "http" || scheme == "https" || scheme == "ftp";
}

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> QueryText(HINTERNET request, DWORD what) {
  std::string text(256, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = static_cast<DWORD>(text.size());
    if (HttpQueryInfoA(request, what, text.data(), &size, nullptr)) {
      text.resize(size);
      return text;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    text.assign(size + 1, '\0');
  }
  return std::nullopt;
}

std::optional<std::string> Combine(const std::string& base, const std::string& relative) {
  std::string out(4096, '\0');
  DWORD size = static_cast<DWORD>(out.size());
  if (!InternetCombineUrlA(base.c_str(), relative.c_str(), out.data(), &size, ICU_NO_ENCODE)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    out.assign(size + 1, '\0');
    size = static_cast<DWORD>(out.size());
    if (!InternetCombineUrlA(base.c_str(), relative.c_str(), out.data(), &size, ICU_NO_ENCODE))
      return std::nullopt;
  }
  out.resize(size);
  return out;
}

// WinInet's own words for its error codes, which the system's message table lacks.
std::string WinInetText(DWORD code) {
  char* text = nullptr;
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                         FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleA("wininet.dll"), code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  while (!words.empty() &&
         (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
    words.pop_back();
  return words.empty() ? "WinInet error " + std::to_string(code) : words;
}

}  // namespace

TFailure WinInetFailureKind(unsigned long code) {
  switch (code) {
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return TFailure::kBadAddress;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return TFailure::kHostUnknown;
    case ERROR_INTERNET_CANNOT_CONNECT:
      return TFailure::kRefused;
    case ERROR_INTERNET_TIMEOUT:
      return TFailure::kTimeout;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return TFailure::kCertificate;
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return TFailure::kDropped;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return TFailure::kNoMemory;
    case ERROR_INTERNET_OPERATION_CANCELLED:
      return TFailure::kCancelled;
    default:
      return TFailure::kNetwork;
  }
}

namespace {

TStatus WinInetFailure(const char* what, const std::string& url, DWORD code) {
  return Failed(WinInetFailureKind(code), what, url, static_cast<long>(code), WinInetText(code));
}

}  // namespace

struct InternetSession::Impl {
  HINTERNET Handle = nullptr;
  ~Impl() {
    if (Handle) InternetCloseHandle(Handle);
  }
};

InternetSession::InternetSession(std::string agent, std::unique_ptr<Impl> impl)
    : agent_(std::move(agent)), impl_(std::move(impl)) {}

InternetSession::~InternetSession() = default;

std::string InternetSession::ClientProblem() {
  return std::string();  // WinInet is part of the system
}

std::unique_ptr<InternetSession> InternetSession::Open(const std::string& agent) {
  if (agent.find('\0') != std::string::npos) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->Handle = InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!impl->Handle) return nullptr;
  return std::unique_ptr<InternetSession>(new InternetSession(agent, std::move(impl)));
}

struct InternetRequest::Impl {
  std::shared_ptr<TCall> Call = std::make_shared<TCall>();
  bool HelperStarted = false;
  CancelToken* Cancel = nullptr;
  int Subscription = 0;
  InternetLimits Limits;
  std::optional<Clock::time_point> Deadline;
  bool Failed = false;
  bool TimedOut = false;  // a deadline ended the request
  bool Ended = false;
  bool KnownLength = false;
  unsigned long long Length = 0;    // Content-Length, when the answer has one
  unsigned long long Received = 0;  // bytes of the body as sent
  std::unique_ptr<TContentDecoder> Decoder;
  std::string Raw;  // the last piece read, as sent; decoded from RawPos on
  std::size_t RawPos = 0;
  int Status = 0;           // of the answer kept after the redirects; 0 for FTP
  std::string ContentType;  // that answer's, as sent
  std::string Url;          // as the caller gave it, for the status
  bool Opened = false;      // the answer's head has come
  TStatus Failure;          // why the request failed, once it has

  ~Impl() {
    if (Cancel && Subscription) Cancel->Unsubscribe(Subscription);
    if (!HelperStarted) {
      Call->CloseHandles();
      return;
    }
    {
      std::lock_guard lock(Call->Mutex);
      if (Call->Op == TCall::kNone)
        Call->Op = TCall::kQuit;
      else
        Call->Abandoned = true;
    }
    Call->Changed.notify_all();
  }

  // The wait for one call: until it is done, the stop request, or its limits. An open has the
  // connect time until it is connected and then the low-speed time for the head; a read has
  // the low-speed time. False when it did not end in time; the call is then abandoned and the
  // request has failed for good.
  bool Perform(TCall::TOp op) {
    std::unique_lock lock(Call->Mutex);
    if (Call->Cancelled) return Abandon();
    Call->Done = false;
    Call->Connected = false;
    Call->Op = op;
    Call->Changed.notify_all();
    if (op == TCall::kOpenUrl && Limits.ConnectTimeout.count() > 0 &&
        !Wait(lock, Clock::now() + Limits.ConnectTimeout, [&] { return Call->Connected; }))
      return Abandon();
    std::optional<Clock::time_point> limit;
    if (Limits.LowSpeedTime.count() > 0) limit = Clock::now() + Limits.LowSpeedTime;
    if (!Wait(lock, limit, [] { return false; })) return Abandon();
    return true;
  }

  // Until the call is done or `until` holds; false at the stop request or at `limit` or the
  // total deadline, whichever comes first.
  template <typename Until>
  bool Wait(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> limit, Until until) {
    if (Deadline && (!limit || *Deadline < *limit)) limit = Deadline;
    const auto over = [&] { return Call->Done || Call->Cancelled || until(); };
    if (limit)
      Call->Changed.wait_until(lock, *limit, over);
    else
      Call->Changed.wait(lock, over);
    return !Call->Cancelled && (Call->Done || until());
  }

  bool Abandon() {
    Call->Abandoned = true;
    TimedOut = !Call->Cancelled;  // what else ends a wait is the stop request
    Call->Changed.notify_all();
    Failed = true;
    const char* what = Opened ? "Unable to read" : "Unable to open";
    // Our own deadline ended the wait, or the stop request did.
    Failure = Call->Cancelled ? platform::Failed(TFailure::kCancelled, what, Url, 0, "the check was stopped")
                              : WinInetFailure(what, Url, ERROR_INTERNET_TIMEOUT);
    return false;
  }
};

InternetRequest::InternetRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InternetRequest::~InternetRequest() = default;

std::unique_ptr<InternetRequest> InternetRequest::Open(InternetSession& session, const std::string& url,
                                                       unsigned flags, const InternetLimits& limits,
                                                       CancelToken* cancel, TStatus* status) {
  const auto fail = [&](TStatus why) {
    Report(status, std::move(why));
    return nullptr;
  };
  // The system calls take C strings: an address cut at a NUL would be another address.
  if (url.find('\0') != std::string::npos || !AllowedScheme(url))
    return fail(Failed(TFailure::kBadAddress, "Unable to open", url, ERROR_INTERNET_UNRECOGNIZED_SCHEME,
                       "not an http, https or ftp address"));
  auto impl = std::make_unique<Impl>();
  impl->Url = url;
  impl->Limits = limits;
  if (limits.TotalTimeout.count() > 0) impl->Deadline = Clock::now() + limits.TotalTimeout;
  TCall& call = *impl->Call;
  // A root of the request's own: closing it, or leaving it to an abandoned helper, touches no
  // other request of the session.
  call.Root = InternetOpenA(session.Agent().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!call.Root) return fail(WinInetFailure("Unable to open", url, GetLastError()));
  if (limits.ConnectTimeout.count() > 0) {
    DWORD ms = Milliseconds(limits.ConnectTimeout);
    InternetSetOptionA(call.Root, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms);
  }
  // Compressed answers are decoded here, not by WinInet, which takes a compressed body cut
  // short for a whole one; the codings we decode are asked for.
  call.Headers = std::string("Accept-Encoding: ") + AcceptedContentEncodings() + "\r\n";
  InternetSetStatusCallbackA(call.Root, StatusCallback);
  if (cancel) {
    impl->Cancel = cancel;
    impl->Subscription = cancel->Subscribe([shared = impl->Call] {
      {
        std::lock_guard lock(shared->Mutex);
        shared->Cancelled = true;
      }
      shared->Changed.notify_all();
    });
    if (cancel->Cancelled())
      return fail(Failed(TFailure::kCancelled, "Unable to open", url, 0, "the check was stopped"));
  }
  if (!StartHelper(impl->Call)) return fail(SystemFailure("Unable to open", url, LastSystemError()));
  impl->HelperStarted = true;

  call.Flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES;
  if (flags & kInternetReload) call.Flags |= INTERNET_FLAG_RELOAD;
  if (flags & kInternetKeepConnection) call.Flags |= INTERNET_FLAG_KEEP_CONNECTION;

  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    call.Url = current;
    if (!impl->Perform(TCall::kOpenUrl)) return fail(impl->Failure);
    if (!call.Ok) return fail(WinInetFailure("Unable to open", url, call.Error));
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(call.Request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr))
      status = 0;  // not HTTP (ftp)
    if (!IsRedirect(status)) {
      impl->Status = static_cast<int>(status);
      break;
    }
    const auto location = QueryText(call.Request, HTTP_QUERY_LOCATION);
    if (!location) {  // a redirect status without a place to go: this is the answer
      impl->Status = static_cast<int>(status);
      break;
    }
    const auto next = Combine(current, *location);
    if (redirects == kMaxRedirects)
      return fail(Failed(TFailure::kNetwork, "Unable to open", url, ERROR_HTTP_REDIRECT_FAILED,
                         "more than " + std::to_string(kMaxRedirects) + " redirects"));
    if (!next || !AllowedScheme(*next) || next->find('\0') != std::string::npos)
      return fail(Failed(TFailure::kBadAddress, "Unable to open", url, ERROR_HTTP_REDIRECT_FAILED,
                         "a redirect to an address that is not fetched"));
    current = *next;
  }

  if (const auto type = QueryText(call.Request, HTTP_QUERY_CONTENT_TYPE)) impl->ContentType = *type;
  // A connection that drops in the middle of a body with a length reads like its end here;
  // the announced length tells the two apart.
  if (const auto length = QueryText(call.Request, HTTP_QUERY_CONTENT_LENGTH)) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(length->c_str(), &end, 10);
    if (end != length->c_str()) {
      impl->KnownLength = true;
      impl->Length = value;
    }
  }
  // The length counts the bytes as sent, compressed or not.
  const auto encoding = QueryText(call.Request, HTTP_QUERY_CONTENT_ENCODING);
  impl->Decoder = std::make_unique<TContentDecoder>(encoding ? *encoding : std::string());
  impl->Opened = true;
  return std::unique_ptr<InternetRequest>(new InternetRequest(std::move(impl)));
}

std::ptrdiff_t InternetRequest::Read(char* buffer, std::size_t size) {
  Impl& r = *impl_;
  if (r.Failed) return kReadFailed;
  if (size == 0) return kReadFailed;
  const auto fail = [&r](TStatus why) {
    r.Failed = true;
    r.Failure = std::move(why);
    return kReadFailed;
  };
  for (;;) {
    std::string_view in(r.Raw.data() + r.RawPos, r.Raw.size() - r.RawPos);
    const std::size_t n = r.Decoder->Decode(in, buffer, size);
    r.RawPos = r.Raw.size() - in.size();
    if (r.Decoder->Failed())
      return fail(Failed(TFailure::kNetwork, "Unable to read", r.Url, ERROR_INTERNET_INCORRECT_FORMAT,
                         "the compressed body is damaged"));
    if (n > 0) return static_cast<std::ptrdiff_t>(n);
    // Everything read so far is decoded.
    if (r.Ended) {
      if (r.Decoder->Whole()) return 0;
      // A compressed body whose stream never ended.
      return fail(Failed(TFailure::kDropped, "Unable to read", r.Url, ERROR_INTERNET_CONNECTION_RESET,
                         "the compressed body ended before its end"));
    }
    r.Call->Wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    if (!r.Perform(TCall::kRead)) return kReadFailed;
    if (!r.Call->Ok) return fail(WinInetFailure("Unable to read", r.Url, r.Call->Error));
    const DWORD got = r.Call->Got;
    if (got == 0) {
      if (r.KnownLength && r.Received < r.Length)
        return fail(WinInetFailure("Unable to read", r.Url, ERROR_INTERNET_CONNECTION_RESET));
      r.Ended = true;
      continue;
    }
    r.Raw.assign(r.Call->Buffer.data(), got);
    r.RawPos = 0;
    r.Received += got;
  }
}

bool InternetRequest::TimedOut() const {
  return impl_->TimedOut;
}

const TStatus& InternetRequest::ReadFailure() const {
  return impl_->Failure;
}

int InternetRequest::Status() const {
  return impl_->Status;
}

std::string InternetRequest::ContentType() const {
  return impl_->ContentType;
}

}  // namespace pv::platform
