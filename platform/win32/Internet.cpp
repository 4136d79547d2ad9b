// Downloads through WinInet. Blocking calls are cancelled the WinInet way: another thread
// closes the handle the call works on, which makes it return at once with a failure.
#include "platform/Internet.h"

#include <wininet.h>
#include "platform/win32/WinHeaders.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Cancel.h"

namespace pv::platform {

namespace {

DWORD Milliseconds(std::chrono::milliseconds ms) {
  return static_cast<DWORD>(std::min<long long>(ms.count(), 0x7fffffffLL));
}

// Shared with the waker of a cancel request, which may run on another thread, even after the
// request is gone (the token calls a copy of its wakers outside its lock). Whoever closes a
// handle clears it here first, so each is closed once.
struct THandles {
  std::mutex Mutex;
  HINTERNET OwnRoot = nullptr;  // a root of this request's own, so that closing it cancels the open
  HINTERNET Request = nullptr;
  bool Cancelled = false;

  void CloseAll() {
    if (Request) InternetCloseHandle(Request);
    if (OwnRoot) InternetCloseHandle(OwnRoot);
    Request = nullptr;
    OwnRoot = nullptr;
  }
};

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

std::unique_ptr<InternetSession> InternetSession::Open(const std::string& agent) {
  auto impl = std::make_unique<Impl>();
  impl->Handle = InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!impl->Handle) return nullptr;
  return std::unique_ptr<InternetSession>(new InternetSession(agent, std::move(impl)));
}

struct InternetRequest::Impl {
  std::shared_ptr<THandles> Handles = std::make_shared<THandles>();
  CancelToken* Cancel = nullptr;
  int Subscription = 0;
  bool Failed = false;
  bool Ended = false;
  bool KnownLength = false;
  unsigned long long Length = 0;  // Content-Length, when the answer has one
  unsigned long long Received = 0;
  int Status = 0;
  std::string ContentType;
  bool HasDeadline = false;
  std::chrono::steady_clock::time_point Deadline;

  ~Impl() {
    if (Cancel && Subscription) Cancel->Unsubscribe(Subscription);
    std::lock_guard lock(Handles->Mutex);
    Handles->CloseAll();
  }
};

InternetRequest::InternetRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InternetRequest::~InternetRequest() = default;

std::unique_ptr<InternetRequest> InternetRequest::Open(InternetSession& session, const std::string& url,
                                                       unsigned flags, const InternetLimits& limits,
                                                       CancelToken* cancel) {
  auto impl = std::make_unique<Impl>();
  THandles& handles = *impl->Handles;
  HINTERNET root = session.impl_->Handle;
  if (cancel) {
    // Closing the session's own handle would end other requests too.
    handles.OwnRoot =
        InternetOpenA(session.Agent().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!handles.OwnRoot) return nullptr;
    root = handles.OwnRoot;
    impl->Cancel = cancel;
    impl->Subscription = cancel->Subscribe([shared = impl->Handles] {
      std::lock_guard lock(shared->Mutex);
      shared->Cancelled = true;
      shared->CloseAll();
    });
  }
  // WinInet has no low-speed test; a receive that waits longer than that time fails instead.
  if (limits.ConnectTimeout.count() > 0) {
    DWORD ms = Milliseconds(limits.ConnectTimeout);
    InternetSetOptionA(root, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms);
  }
  if (limits.LowSpeedTime.count() > 0) {
    DWORD ms = Milliseconds(limits.LowSpeedTime);
    InternetSetOptionA(root, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
    InternetSetOptionA(root, INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof ms);
  }
  if (limits.TotalTimeout.count() > 0) {
    impl->HasDeadline = true;
    impl->Deadline = std::chrono::steady_clock::now() + limits.TotalTimeout;
  }

  DWORD openFlags = 0;
  if (flags & kInternetReload) openFlags |= INTERNET_FLAG_RELOAD;
  if (flags & kInternetKeepConnection) openFlags |= INTERNET_FLAG_KEEP_CONNECTION;
  {
    std::lock_guard lock(handles.Mutex);
    if (handles.Cancelled) return nullptr;
  }
  // A compressed answer is read decoded (some servers compress unasked).
  BOOL decode = TRUE;
  InternetSetOptionA(root, INTERNET_OPTION_HTTP_DECODING, &decode, sizeof decode);
  HINTERNET request = InternetOpenUrlA(root, url.c_str(), nullptr, 0, openFlags, 0);
  {
    std::lock_guard lock(handles.Mutex);
    if (handles.Cancelled) {
      if (request) InternetCloseHandle(request);
      return nullptr;
    }
    handles.Request = request;
  }
  if (!request) return nullptr;

  DWORD status = 0;
  DWORD statusSize = sizeof status;
  if (HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr))
    impl->Status = static_cast<int>(status);
  char type[512] = {};
  DWORD typeSize = sizeof type - 1;
  if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_TYPE, type, &typeSize, nullptr))
    impl->ContentType.assign(type, typeSize);

  // A connection that drops in the middle of a body with a length reads like its end here;
  // the announced length tells the two apart. A compressed body's length counts its
  // compressed bytes, not the decoded ones read.
  char length[32] = {};
  DWORD size = sizeof length;
  char encoding[64] = {};
  DWORD encodingSize = sizeof encoding;
  const bool encoded = HttpQueryInfoA(request, HTTP_QUERY_CONTENT_ENCODING, encoding, &encodingSize, nullptr);
  if (!encoded && HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr)) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(length, &end, 10);
    if (end != length) {
      impl->KnownLength = true;
      impl->Length = value;
    }
  }
  return std::unique_ptr<InternetRequest>(new InternetRequest(std::move(impl)));
}

std::ptrdiff_t InternetRequest::Read(char* buffer, std::size_t size) {
  Impl& r = *impl_;
  if (r.Failed) return kReadFailed;
  if (r.Ended) return 0;
  HINTERNET request = nullptr;
  {
    std::lock_guard lock(r.Handles->Mutex);
    if (r.Handles->Cancelled) r.Failed = true;
    request = r.Handles->Request;
  }
  if (r.HasDeadline && std::chrono::steady_clock::now() > r.Deadline) r.Failed = true;
  if (r.Failed || !request) {
    r.Failed = true;
    return kReadFailed;
  }
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 0x7fffffff));
  if (!InternetReadFile(request, buffer, want, &got)) {
    r.Failed = true;
    return kReadFailed;
  }
  if (got == 0) {
    if (r.KnownLength && r.Received < r.Length) {
      r.Failed = true;
      return kReadFailed;
    }
    r.Ended = true;
    return 0;
  }
  r.Received += got;
  return static_cast<std::ptrdiff_t>(got);
}

int InternetRequest::Status() const {
  return impl_->Status;
}

std::string InternetRequest::ContentType() const {
  return impl_->ContentType;
}

}  // namespace pv::platform
