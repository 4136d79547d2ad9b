// The downloads of one check run: a few fetch threads download the pages of the run's copy of
// the page list ahead of the worker, which takes the results in list order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/AddressSpace.h"
#include "platform/Cancel.h"
#include "platform/Status.h"
#include "watch/PageEntry.h"
#include "watch/PageFetcher.h"

namespace pv::platform {
class InternetSession;
}

namespace pv::watch {

class TPageStore;

// How wide a run is: downloads at once in all and to one host name, and how many bytes of
// whole bodies may wait for their turn (downloaded, not yet checked) before no new download
// starts, except the one of the page the run checks next. A run therefore holds at most
// kWaitingBytes + (kMaxTransfers + 1) bodies of FetchLimits::MaxBody: 640 MiB at the 64 MiB
// cap, in practice a few pages of some hundred kilobytes. A 32-bit process has 2 GiB of
// address space and keeps less: 352 MiB.
inline constexpr std::size_t kMaxTransfers = platform::kAddressSpace.Transfers;
inline constexpr std::size_t kMaxTransfersPerHost = 2;
inline constexpr std::size_t kWaitingBytes = platform::kAddressSpace.WaitingBytes;

// A host whose downloads ran into a deadline this often in one run (no answer in time) gets no
// more requests in that run: its remaining pages are skipped, the reason given for them is
// kHostDoesNotAnswer. After its first such download a host has one transfer at a time, so that
// a dead host costs about one deadline, not one per pair of its pages.
inline constexpr std::size_t kStallsPerHost = 2;
inline constexpr const char* kHostDoesNotAnswer = "the host does not answer";

// What became of a page's download: the check needs a whole body, whoever records the page's
// outcome the reason it had none.
enum class TDownloadEnd {
  kWhole,
  kNotWhole,           // not opened, an error answer, cut short, or the run stopped
  kHostDoesNotAnswer,  // not downloaded: its host stalled kStallsPerHost times this run
};

// The downloads of one run. Fetch threads start pages in list order, never more than
// kMaxTransfersPerHost to one host, and only while the bodies waiting for their turn stay
// below kWaitingBytes; the worker takes the results in list order. A finished page holds only
// its body, and only when the body is whole: nothing else is needed to check it.
class TDownloads {
 public:
  // What the thread that downloaded a whole body does with it before handing it over: `body`
  // may be taken; returns the bytes the page holds while it waits for the worker. `after`, when
  // it sets it, runs on that thread right after the page is handed over and returns the bytes
  // of those the page no longer holds.
  using TWork =
      std::function<std::size_t(std::size_t index, std::string& body, const std::string& contentType,
                                std::function<std::size_t()>& after)>;

  // `entries` are the run's copy of the page list. At most `maxThreads` fetch
  // threads (and never more than kMaxTransfers or pages) start; with none, Take downloads each
  // page itself.
  TDownloads(const std::vector<TPageEntry>& entries, const TPageStore& store, const FetchLimits& limits,
             platform::CancelToken& stop, std::size_t maxThreads, TWork work = {});
  ~TDownloads();  // a run that ends early leaves nothing downloading

  TDownloads(const TDownloads&) = delete;
  TDownloads& operator=(const TDownloads&) = delete;

  std::size_t Size() const;
  const std::string& Key(std::size_t i) const;
  const std::string& Url(std::size_t i) const;

  // Waits for page `i`'s download and moves its body into `body`, the answer's Content-Type
  // into `contentType`. kWhole only for a whole body; not when the page was passed over, the
  // answer was an HTTP error (`failure` then says why), or the run is stopped.
  TDownloadEnd Take(std::size_t i, std::string& body, std::string& contentType, platform::TStatus& failure);

  // Page `i` has been checked: its body no longer counts, and the next page is the one whose
  // download may always start.
  void Checked(std::size_t i);

 private:
  enum class Stage;
  struct Page;
  struct Core;

  Page* Next();
  void FetchLoop();
  void FetchPages(platform::InternetSession* session);
  void SkipHost(const std::string& host);
  void Fetch(Page& page, platform::InternetSession* session = nullptr, bool hostCounted = false);

  std::shared_ptr<Core> core_;
  const TPageStore& store_;
  const FetchLimits limits_;
  const TWork work_;
  std::unique_ptr<platform::CancelSubscription> link_;
  std::vector<std::thread> fetchers_;
};

}  // namespace pv::watch
