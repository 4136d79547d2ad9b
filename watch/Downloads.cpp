#include "watch/Downloads.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "html/DomCore.h"
#include "platform/Internet.h"
#include "watch/PageStore.h"

namespace pv::watch {

enum class TDownloads::Stage { Waiting, Fetching, Fetched, Taken };

struct TDownloads::Page {
  std::string key, url, host;  // fixed once the run has begun
  Stage stage = Stage::Waiting;
  TDownloadEnd end = TDownloadEnd::kNotWhole;
  std::string body;
  std::string contentType;    // the answer's, which may name the page's encoding
  platform::TStatus failure;  // why the body is not whole
  std::size_t heldBytes = 0;  // counted in waitingBytes from download to check
};

struct TDownloads::Core {
  std::mutex mutex;
  std::condition_variable changed;  // the fetch threads': a page may start
  std::condition_variable fetched;  // the worker's: the page it waits for may be there
  platform::CancelToken cancel;     // every transfer of the run
  std::vector<Page> pages;
  std::size_t waitingBytes = 0;
  std::size_t head = 0;          // the page the worker checks next
  std::size_t firstWaiting = 0;  // no page before it is still waiting
  std::map<std::string, std::size_t> perHost;
  std::map<std::string, std::size_t> stalls;  // downloads a deadline ended, per host
  std::size_t fetchers = 0;                   // fetch threads still taking pages
  bool stopped = false;

  void Stop() {
    cancel.Cancel();
    std::lock_guard lock(mutex);
    stopped = true;
    changed.notify_all();
    fetched.notify_all();
  }
};

TDownloads::TDownloads(const std::vector<TPageEntry>& entries, const TPageStore& store,
                       const FetchLimits& limits, platform::CancelToken& stop, std::size_t maxThreads,
                       TWork work)
    : core_(std::make_shared<Core>()), store_(store), limits_(limits), work_(std::move(work)) {
  core_->pages.reserve(entries.size());
  for (const auto& entry : entries) {
    Page page;
    page.key = entry.Key;
    page.url = entry.Address;
    page.host = UrlHost(page.url);
    core_->pages.push_back(std::move(page));
  }
  // The waker may run after the subscription ends: it holds the core, not this object.
  link_ = std::make_unique<platform::CancelSubscription>(&stop, [core = core_] { core->Stop(); });
  const std::size_t threads = std::min({core_->pages.size(), kMaxTransfers, maxThreads});
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      std::lock_guard lock(core_->mutex);
      fetchers_.emplace_back([this] { FetchLoop(); });
      ++core_->fetchers;
    } catch (...) {
      break;  // fewer threads; with none, Take downloads each page itself
    }
  }
}

TDownloads::~TDownloads() {
  core_->Stop();
  for (auto& thread : fetchers_) thread.join();
}

std::size_t TDownloads::Size() const {
  return core_->pages.size();
}

const std::string& TDownloads::Key(std::size_t i) const {
  return core_->pages[i].key;
}

const std::string& TDownloads::Url(std::size_t i) const {
  return core_->pages[i].url;
}

TDownloadEnd TDownloads::Take(std::size_t i, std::string& body, std::string& contentType,
                              platform::TStatus& failure) {
  std::unique_lock lock(core_->mutex);
  Page& page = core_->pages[i];
  for (;;) {
    if (page.stage == Stage::Fetched) break;
    if (core_->stopped) return TDownloadEnd::kNotWhole;
    if (page.stage == Stage::Waiting && core_->fetchers == 0) {
      // No fetch thread could be started, or none is left: the page comes the old way.
      page.stage = Stage::Fetching;
      lock.unlock();
      Fetch(page);
      lock.lock();
      continue;
    }
    core_->fetched.wait(lock);
  }
  page.stage = Stage::Taken;
  body = std::move(page.body);
  contentType = std::move(page.contentType);
  failure = std::move(page.failure);
  return page.end;
}

void TDownloads::Checked(std::size_t i) {
  std::lock_guard lock(core_->mutex);
  core_->waitingBytes -= core_->pages[i].heldBytes;
  core_->pages[i].heldBytes = 0;
  core_->head = i + 1;
  core_->changed.notify_all();
}

// The first page that may be started now, or null. Under the core's mutex. Only so many
// pages ahead are looked at, so that a long list on one busy host costs no long scans.
TDownloads::Page* TDownloads::Next() {
  constexpr std::size_t kLookAhead = 256;
  Core& c = *core_;
  const std::size_t size = c.pages.size();
  while (c.firstWaiting < size && c.pages[c.firstWaiting].stage != Stage::Waiting) ++c.firstWaiting;
  auto startable = [&](std::size_t i) {
    const std::string& host = c.pages[i].host;
    const std::size_t limit = c.stalls[host] > 0 ? 1 : kMaxTransfersPerHost;
    return c.pages[i].stage == Stage::Waiting && c.perHost[host] < limit;
  };
  // The page checked next may always start, or the run could wait for it for ever.
  if (c.waitingBytes >= kWaitingBytes) return c.head < size && startable(c.head) ? &c.pages[c.head] : nullptr;
  for (std::size_t i = c.firstWaiting; i < std::min(size, c.firstWaiting + kLookAhead); ++i)
    if (startable(i)) return &c.pages[i];
  return nullptr;
}

void TDownloads::FetchLoop() {
  try {
    // One session for all of the thread's pages: a page from the host of the last one goes over
    // the connection that one left open. Without one, each download opens its own.
    const std::unique_ptr<platform::InternetSession> session = platform::InternetSession::Open(kAgent);
    FetchPages(session.get());
  } catch (...) {
    // No memory for the bookkeeping: this thread stops taking pages; the others, or the
    // worker itself, download the rest.
  }
  // Before the thread ends, which on Windows would not give the block back.
  html::ReleaseThreadListRoom();
  std::lock_guard lock(core_->mutex);
  --core_->fetchers;
  core_->fetched.notify_all();
}

void TDownloads::FetchPages(platform::InternetSession* session) {
  Core& c = *core_;
  std::unique_lock lock(c.mutex);
  for (;;) {
    if (c.stopped) return;
    Page* page = Next();
    if (!page) {
      if (c.firstWaiting == c.pages.size()) return;  // every page is started
      c.changed.wait(lock);
      continue;
    }
    ++c.perHost[page->host];
    page->stage = Stage::Fetching;
    lock.unlock();
    Fetch(*page, session, true);
    lock.lock();
  }
}

// A host that stalled kStallsPerHost times: its pages not yet started are done, skipped.
// Under the core's mutex.
void TDownloads::SkipHost(const std::string& host) {
  for (Page& page : core_->pages) {
    if (page.stage != Stage::Waiting || page.host != host) continue;
    page.end = TDownloadEnd::kHostDoesNotAnswer;
    page.stage = Stage::Fetched;
  }
  core_->changed.notify_all();  // a fetch thread may have no page left to start
  core_->fetched.notify_all();
}

// Downloads one page outside the core's mutex and hands the result over under it. A fetch
// thread's page (`hostCounted`) gives its host's transfer back before the page's work: the
// host is done with.
void TDownloads::Fetch(Page& page, platform::InternetSession* session, bool hostCounted) {
  std::string body;
  bool whole = false;
  FetchAnswer answer;
  try {
    // A page removed since the run began is passed over: not even downloaded. An HTTP
    // error's body is not the page either (FetchPage says it is not whole).
    if (store_.IsListed(page.key))
      whole = FetchPage(session, page.url, body, &core_->cancel, limits_, &answer);
    if (!whole || body.empty()) {
      whole = false;
      std::string().swap(body);
    } else if (body.capacity() - body.size() > body.size() / 8) {
      body.shrink_to_fit();  // it may wait a while: the growth reserve goes back
    }
  } catch (...) {
    whole = false;  // no memory for the copy, or the store failed: the page is skipped
    std::string().swap(body);
    answer.Failure.Failure = platform::TFailure::kNoMemory;
  }
  {
    std::lock_guard lock(core_->mutex);
    // The host's transfer is free for another page (only a fetch thread's page counted one).
    if (hostCounted) {
      --core_->perHost[page.host];
      core_->changed.notify_all();
    }
    // The page's host has not answered in time, once more: twice, and it gets no more
    // requests.
    if (answer.TimedOut && !page.host.empty() && ++core_->stalls[page.host] == kStallsPerHost)
      SkipHost(page.host);
  }
  std::size_t held = body.capacity();
  std::function<std::size_t()> after;
  if (whole && work_) {
    held = work_(static_cast<std::size_t>(&page - core_->pages.data()), body, answer.ContentType, after);
    std::string().swap(body);
  }
  std::unique_lock lock(core_->mutex);
  page.heldBytes = whole ? held : 0;
  core_->waitingBytes += page.heldBytes;
  page.body = std::move(body);
  page.contentType = std::move(answer.ContentType);
  page.failure = std::move(answer.Failure);
  page.end = whole ? TDownloadEnd::kWhole : TDownloadEnd::kNotWhole;
  page.stage = Stage::Fetched;
  // Only the page the worker waits for wakes it; the fetch threads have nothing new to start.
  if (static_cast<std::size_t>(&page - core_->pages.data()) == core_->head) core_->fetched.notify_all();
  if (!after) return;
  lock.unlock();
  std::size_t freed = 0;
  try {
    freed = after();
  } catch (...) {
    // It holds on to what it could not give back.
  }
  lock.lock();
  // What it gave back no longer waits, unless the worker has checked the page meanwhile.
  freed = std::min(freed, page.heldBytes);
  if (freed == 0) return;
  page.heldBytes -= freed;
  core_->waitingBytes -= freed;
  core_->changed.notify_all();
}

}  // namespace pv::watch
