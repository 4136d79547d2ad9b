// A check run: one worker thread walks a copy of PageList, downloads each page, compares it
// with its snapshot and asks the user about the new lines. Everything the worker needs from
// the window thread goes through TRunHost, posted and never waited for, except the prompt,
// whose wait a stop request ends.
#include "watch/CheckCycle.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "html/PageText.h"
#include "platform/Cancel.h"
#include "watch/ChangeDetector.h"
#include "watch/PageStore.h"

namespace pv::watch {

namespace {

constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr uint32_t kPromptStyle = 0x33;  // MB_YESNOCANCEL | MB_ICONWARNING
constexpr const char* kCaption = "ATTENZIONE";

// The box's text: a line feed before the carriage return after the first two pieces, then
// CR LF before every added line and before the question.
std::string PromptText(const std::string& url, const std::vector<std::string>& added) {
  std::string text = "E' stato modificato";
  text += "\n\r";
  text += url;
  text += "\n\r";
  for (const auto& line : added) {
    text += "\r\n";
    text += line;
  }
  text += "\r\nVISITARE?";
  return text;
}

}  // namespace

struct TCheckCycle::State {
  State(TPageStore& s, TRunHost& h) : store(s), host(h) {}

  TPageStore& store;
  TRunHost& host;

  std::atomic<bool> running{false};  // the run guard: at most one run at a time
  std::atomic<bool> stopping{false};
  platform::CancelToken cancel;  // raised once, by Shutdown

  // A posted call runs only while `alive`. Shutdown clears it under this mutex, so a call
  // either completed before Shutdown returned or never touches the host. Recursive because a
  // host may shut the cycle down from inside one of the calls it runs.
  std::recursive_mutex postMutex;
  bool alive = true;

  std::mutex threadMutex;  // the worker handle: chtimTimer and Shutdown
  std::thread worker;

  std::mutex limitsMutex;
  FetchLimits limits;

  // Posted calls keep the state alive, not the host: after Shutdown they do nothing.
  static void Post(const std::shared_ptr<State>& self, void (TRunHost::*call)()) {
    self->host.PostToWindowThread([self, call] {
      std::lock_guard lock(self->postMutex);
      if (self->alive) (self->host.*call)();
    });
  }

  void CheckAllPages(const std::shared_ptr<State>& self);
  void CheckPage(const std::string& key, const std::string& url, const FetchLimits& fetchLimits);
};

void TCheckCycle::State::CheckAllPages(const std::shared_ptr<State>& self) {
  try {
    Post(self, &TRunHost::StopCheckTimer);
    FetchLimits fetchLimits;
    {
      std::lock_guard lock(limitsMutex);
      fetchLimits = limits;
    }
    // A copy: AddPage and RemovePage rebuild the store's list while the run goes on.
    const std::vector<std::string> pages = store.PageList();
    for (const auto& entry : pages) {
      if (cancel.Cancelled()) break;
      try {
        const std::string key(EntryKey(entry));
        const std::string url(EntryUrl(entry));
        // A page removed since the run began is passed over.
        if (!store.IsListed(key)) continue;
        CheckPage(key, url, fetchLimits);
      } catch (...) {
        // An error (running out of memory included) ends this page's check only; the next
        // pages are still checked. Nothing is shown: the background work reports no failures.
      }
    }
  } catch (...) {
    // Out of memory before the first page (the copy of the list): the run ends, the closing
    // step still follows.
  }
  try {
    if (!stopping.load()) Post(self, &TRunHost::StartCheckTimer);
  } catch (...) {
  }
  running.store(false);
}

void TCheckCycle::State::CheckPage(const std::string& key, const std::string& url,
                                   const FetchLimits& fetchLimits) {
  std::vector<std::string> newLines;
  {
    std::string stream;
    // A body cut short (dropped connection, deadline, size cap, stop request) is not the
    // page: taking it would report or save a part of it.
    const bool whole = FetchPage(nullptr, url, stream, &cancel, fetchLimits);
    if (!whole || stream.empty()) return;
    html::PageToLines(stream, newLines);
  }
  if (cancel.Cancelled()) return;

  std::vector<std::string> filterWords;
  if (!ReadFilterFile(store.FilterFile(key), filterWords)) {
    filterWords.clear();
    store.EnsurePagesDir();
  }

  std::vector<std::string> oldLines;
  if (!ReadSnapshotFile(store.SnapshotFile(key), oldLines)) {
    store.WriteSnapshotIfListed(key, newLines);
    return;
  }

  std::vector<std::string> addedLines;
  if (!FindChanges(oldLines, newLines, addedLines, filterWords)) return;

  const int answer = host.AskUser(PromptText(url, addedLines), kCaption, kPromptStyle, cancel);
  if (answer == kIdYes) {
    // A page removed while its prompt was open gets no snapshot, and a snapshot that cannot be
    // saved (a full disk) is still a failure of this check; either way the user asked to
    // visit the page.
    std::exception_ptr notSaved;
    try {
      store.WriteSnapshotIfListed(key, newLines);
    } catch (...) {
      notSaved = std::current_exception();
    }
    host.OpenAddress(url);
    if (notSaved) std::rethrow_exception(notSaved);
  } else if (answer == kIdNo) {
    store.WriteSnapshotIfListed(key, newLines);
  }
  // Cancel, or the box closed any other way: the old snapshot stays.
}

TCheckCycle::TCheckCycle(TPageStore& store, TRunHost& host) : state_(std::make_shared<State>(store, host)) {}

TCheckCycle::~TCheckCycle() {
  Shutdown();
}

bool TCheckCycle::chtimTimer() {
  State& s = *state_;
  std::lock_guard lock(s.threadMutex);
  if (s.stopping.load()) return false;
  if (s.running.exchange(true)) return false;
  // The previous run has ended its work; its thread is at most returning.
  if (s.worker.joinable()) s.worker.join();
  try {
    s.worker = std::thread([self = state_] { self->CheckAllPages(self); });
  } catch (...) {
    // No thread (no resources, no memory): no run, and the guard must not stay raised, or no
    // later tick would ever start one.
    s.running.store(false);
    return false;
  }
  return true;
}

void TCheckCycle::Shutdown() {
  State& s = *state_;
  s.stopping.store(true);
  s.cancel.Cancel();
  {
    std::lock_guard lock(s.threadMutex);
    if (s.worker.joinable()) {
      if (s.worker.get_id() == std::this_thread::get_id()) {
        s.worker.detach();  // called from inside the run (a host's prompt): it ends by itself
      } else {
        s.worker.join();
      }
    }
  }
  std::lock_guard lock(s.postMutex);
  s.alive = false;
}

bool TCheckCycle::Running() const {
  return state_->running.load();
}

void TCheckCycle::SetFetchLimits(const FetchLimits& limits) {
  std::lock_guard lock(state_->limitsMutex);
  state_->limits = limits;
}

}  // namespace pv::watch
