#include "watch/PageFetcher.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/Ascii.h"
#include "platform/Cancel.h"
#include "platform/Internet.h"

namespace pv::watch {

namespace {

constexpr std::size_t kReadSize = 2048;

// Only these are fetched; an address without one is not guessed at.
bool HasFetchedScheme(const std::string& url) {
  for (std::string_view scheme : {"http://", "https://", "ftp://"}) {
    if (platform::StartsWithIgnoringAsciiCase(url, scheme)) return true;
  }
  return false;
}

// Appends as std::string does, except that its reserve never grows past `ceiling`: a body
// near the cap then takes the cap's room, not twice its own (which counts when a check run
// holds several bodies at once).
void AppendWithin(std::string& stream, const char* data, std::size_t size, std::size_t ceiling) {
  const std::size_t needed = stream.size() + size;
  if (needed > stream.capacity() && stream.capacity() > ceiling / 2 && needed <= ceiling) {
    std::string bigger;
    bigger.reserve(ceiling);  // a new string's first reserve is exact
    bigger.append(stream);
    stream.swap(bigger);
  }
  stream.append(data, size);
}

}  // namespace

std::string UrlHost(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    rest = rest.substr(0, rest.find(']') + 1);  // the whole literal; all of it when unclosed
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  return platform::LowerAscii(rest);
}

bool FetchPage(platform::InternetSession* session, const std::string& url, std::string& stream,
               platform::CancelToken* cancel, const FetchLimits& limits, FetchAnswer* answer) {
  platform::TStatus failure;
  const auto fail = [&](platform::TStatus why) {
    if (answer) answer->Failure = std::move(why);
    return false;
  };
  try {
    if (!HasFetchedScheme(url))
      return fail(platform::Failed(platform::TFailure::kBadAddress, "Unable to open", url, 0,
                                   "only http, https and ftp addresses are fetched"));
    std::unique_ptr<platform::InternetSession> own;
    if (!session) {
      own = platform::InternetSession::Open(kAgent);
      if (!own)
        return fail(platform::Failed(platform::TFailure::kNetwork, "Unable to open", url, 0,
                                     "the internet client could not be started"));
      session = own.get();
    }
    const platform::InternetLimits deadlines{limits.ConnectTimeout, limits.LowSpeedTime, limits.TotalTimeout};
    auto request = platform::InternetRequest::Open(
        *session, url, platform::kInternetReload | platform::kInternetKeepConnection, deadlines, cancel,
        &failure);
    if (!request) {
      if (answer) answer->TimedOut = failure.Failure == platform::TFailure::kTimeout;
      return fail(std::move(failure));
    }
    const int status = request->Status();
    if (answer) {
      answer->Status = status;
      answer->ContentType = request->ContentType();
    }
    // An error page is not the page: taking it would report its lines as changes, and the
    // page's own lines again when the site is back.
    if (status >= 400)
      return fail(platform::Failed(platform::TFailure::kHttpStatus, "Unable to open", url, status,
                                   "HTTP status " + std::to_string(status)));
    // A redirect still standing after the client followed what it could has no Location (or
    // one it did not take): its body only says the page is elsewhere.
    if (status >= 301 && status <= 308)
      return fail(platform::Failed(platform::TFailure::kHttpStatus, "Unable to open", url, status,
                                   "HTTP status " + std::to_string(status) + " without a place to go"));

    char buffer[kReadSize];
    std::size_t appended = 0;
    const std::size_t ceiling = stream.size() + std::min(limits.MaxBody, stream.max_size() - stream.size());
    for (;;) {
      std::ptrdiff_t got = request->Read(buffer, sizeof buffer);
      if (got == 0) return true;
      if (got < 0) {
        if (answer) answer->TimedOut = request->TimedOut();
        return fail(request->ReadFailure());
      }
      // A body past the cap is cut at the cap and is not whole; one that ends exactly there is.
      std::size_t room = limits.MaxBody - appended;
      std::size_t take = std::min(static_cast<std::size_t>(got), room);
      AppendWithin(stream, buffer, take, ceiling);
      appended += take;
      if (take < static_cast<std::size_t>(got))
        return fail(platform::Failed(platform::TFailure::kTooLarge, "Unable to read", url,
                                     static_cast<long>(std::min<std::size_t>(limits.MaxBody, 0x7fffffff)),
                                     "the page is larger than " + std::to_string(limits.MaxBody) + " bytes"));
    }
  } catch (...) {
    // Memory exhausted while the stream grows, or anything else: what arrived stays.
    try {
      return fail(platform::Failed(platform::TFailure::kNoMemory, "Unable to read", url, 0, "out of memory"));
    } catch (...) {
      return false;
    }
  }
}

}  // namespace pv::watch
