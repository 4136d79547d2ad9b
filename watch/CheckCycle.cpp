// A check run: fetch threads download the pages of a copy of PageList ahead of the worker and
// check each whole page they downloaded up to its prompt (its lines, its filter words, its
// snapshot, the comparison), so that the run's conversions use the cores; the worker takes the
// results in list order and asks the user about the new lines, one page at a time. The
// conversions running at once share one run's worth of memory budget. Everything the worker
// needs from the window thread goes through TRunHost, posted and never waited for, except the
// prompt, whose wait a stop request ends.
#include "watch/CheckCycle.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "html/DomCore.h"
#include "html/MemoryBudget.h"
#include "html/PageText.h"
#include "platform/AddressSpace.h"
#include "platform/AtomicFile.h"
#include "platform/Cancel.h"
#include "platform/Clock.h"
#include "platform/Processors.h"
#include "watch/ChangeDetector.h"
#include "watch/Downloads.h"
#include "watch/PageOutcome.h"
#include "watch/PageStore.h"

namespace pv::watch {

namespace {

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

// The memory budget of a run's conversions: each takes its page's budget from it before it
// starts and gives it back when it ends, so the pages converted at once never hold together
// more than one conversion alone may (platform::kAddressSpace.ConversionBytes: 1 GiB; 512 MiB
// in 32 bits). The pages' work (conversion, comparison, the draft of the snapshot) runs at
// most on as many pages at once as the process has processors, the first page in the list
// first: more would only share the processors, and the page the worker waits for would come
// out last. A page waits for its turn; a stop request ends the wait.
class TConversionRoom {
 public:
  TConversionRoom(std::size_t total, std::size_t slots, platform::CancelToken& stop)
      : core_(std::make_shared<Core>()) {
    core_->left = core_->total = total;
    core_->slots = std::max<std::size_t>(slots, 1);
    // The waker may run after the subscription ends: it holds the core, not this object.
    link_ = std::make_unique<platform::CancelSubscription>(&stop, [core = core_] {
      std::lock_guard lock(core->mutex);
      core->stopped = true;
      core->changed.notify_all();
    });
  }

  std::size_t Total() const { return core_->total; }

  // Takes `bytes` (at most Total()) and a slot for page `index`; false, taking nothing, when
  // the run is stopped first.
  bool Take(std::size_t index, std::size_t bytes) {
    std::unique_lock lock(core_->mutex);
    Core& c = *core_;
    c.waiting.insert(index);
    c.changed.wait(
        lock, [&] { return c.stopped || (c.slots > 0 && c.left >= bytes && *c.waiting.begin() == index); });
    c.waiting.erase(index);
    if (c.stopped) return false;
    c.left -= bytes;
    --c.slots;
    c.changed.notify_all();  // the next page in the list may fit as well
    return true;
  }
  // What a Take took: its bytes when the conversion ends, its slot when the page's work does.
  void GiveBytes(std::size_t bytes) {
    std::lock_guard lock(core_->mutex);
    core_->left += bytes;
    core_->changed.notify_all();
  }
  void GiveSlot() {
    std::lock_guard lock(core_->mutex);
    ++core_->slots;
    core_->changed.notify_all();
  }

  // A page's turn, given back as it goes out of scope.
  class TTurn {
   public:
    TTurn(TConversionRoom& room, std::size_t index, std::size_t bytes)
        : room_(room), bytes_(bytes), held_(room.Take(index, bytes)) {}
    ~TTurn() {
      if (!held_) return;
      EndConversion();
      room_.GiveSlot();
    }
    TTurn(const TTurn&) = delete;
    TTurn& operator=(const TTurn&) = delete;
    bool Held() const { return held_; }
    void EndConversion() {
      if (held_ && bytes_ != 0) room_.GiveBytes(std::exchange(bytes_, 0));
    }

   private:
    TConversionRoom& room_;
    std::size_t bytes_;
    bool held_;
  };

 private:
  struct Core {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t total = 0, left = 0, slots = 0;
    std::set<std::size_t> waiting;  // the pages waiting for their turn
    bool stopped = false;
  };
  std::shared_ptr<Core> core_;
  std::unique_ptr<platform::CancelSubscription> link_;
};

std::size_t HeldBytes(const std::vector<std::string>& lines) {
  std::size_t bytes = lines.capacity() * sizeof(std::string);
  for (const auto& line : lines) bytes += line.capacity() > 15 ? line.capacity() + 1 : 0;
  return bytes;
}

// A page's new snapshot, for a first check or an answer Yes or No: written beside its file and
// flushed by the thread that checked the page, right after it handed the page over, so that
// the worker only renames it in its turn. The worker waits for it only when it comes to save
// it before the draft is done. One that cannot be written keeps the lines, which the worker
// then writes itself, as it always did, and whose failure it reports.
struct TSnapshotDraft {
  std::mutex mutex;
  std::condition_variable done;
  bool ready = false;
  platform::TFileDraft file;
  std::vector<std::string> lines;  // until the file is written

  // On the thread that checked the page; the bytes of lines it no longer holds.
  std::size_t Write(const std::string& path) {
    try {
      DraftSnapshotFile(path, lines, file);
    } catch (...) {
      // The worker's own write tells why.
    }
    std::lock_guard lock(mutex);
    std::size_t freed = 0;
    if (file.Written()) {
      freed = HeldBytes(lines);
      std::vector<std::string>().swap(lines);
    }
    ready = true;
    done.notify_all();
    return freed;
  }
  // Not written (the run is stopping): the worker writes the lines itself if it still must.
  std::size_t Abandon() {
    std::lock_guard lock(mutex);
    ready = true;
    done.notify_all();
    return 0;
  }
  void Wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return ready; });
  }
};

// A page checked up to its prompt, by the thread that downloaded it; the worker reads it once
// TDownloads::Take has handed the page over.
struct TPageCheck {
  bool done = false;         // checked up to its prompt (not ended by a stop request)
  bool first = false;        // no snapshot yet: the lines are saved without a question
  bool ask = false;          // new lines to show
  std::exception_ptr error;  // what ended the check, to be recorded as its outcome
  std::vector<std::string> addedLines;
  std::shared_ptr<TSnapshotDraft> draft;  // a first check's, or one with new lines
};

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
  std::size_t conversionBudget = 0;
  std::function<std::int64_t()> clock = platform::SecondsNow;
  std::size_t fetchThreads = kMaxTransfers;

  // Posted calls keep the state alive, not the host: after Shutdown they do nothing.
  static void Post(const std::shared_ptr<State>& self, void (TRunHost::*call)()) {
    self->host.PostToWindowThread([self, call] {
      std::lock_guard lock(self->postMutex);
      if (self->alive) (self->host.*call)();
    });
  }

  void CheckAllPages(const std::shared_ptr<State>& self);
  void PreparePage(std::size_t index, const std::string& key, std::string& stream,
                   const std::string& contentType, std::size_t budget, TConversionRoom& room,
                   TPageCheck& check, std::function<std::size_t()>& after);
  bool AskAboutPage(const std::string& key, const std::string& url, TPageCheck& check);
  void Draft(std::size_t index, const std::string& key, std::vector<std::string>& newLines,
             TConversionRoom& room, TPageCheck& check, std::function<std::size_t()>& after);
  void Save(const std::string& key, TPageCheck& check);
  void Record(const std::shared_ptr<State>& self, const std::string& key, const std::string& url,
              const TCheckResult& result, const std::function<std::int64_t()>& now);
};

// Where a page's check ends, its outcome is recorded; the window hears of it, and a page that
// keeps failing gets its one notice.
void TCheckCycle::State::Record(const std::shared_ptr<State>& self, const std::string& key,
                                const std::string& url, const TCheckResult& result,
                                const std::function<std::int64_t()>& now) {
  const auto recorded = store.RecordOutcome(key, result, now());
  if (!recorded) return;  // removed meanwhile
  host.PostToWindowThread([self, key] {
    std::lock_guard lock(self->postMutex);
    if (self->alive) self->host.OutcomeChanged(key);
  });
  if (recorded->NoticeDue && !cancel.Cancelled())
    host.AskUser(NoticeText(url, recorded->Outcome), kCaption, platform::TAskKind::Notice, cancel);
}

namespace {

// The reason a page's check ended in an exception.
TCheckResult ResultOfException(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const platform::TStatusError& e) {
    const platform::TStatus& status = e.Status();
    // Not the page's files: a library the conversion or the comparison needs, named with why.
    if (status.Failure == platform::TFailure::kNoLibrary) return {TCheckFailure::kOther, 0, status.Message()};
    const bool writing = status.What.starts_with("Unable to write");
    return {writing ? TCheckFailure::kNotSaved : TCheckFailure::kUnreadable, status.Code,
            status.SystemText.empty() ? status.Message() : status.SystemText};
  } catch (const html::TMemoryBudgetExceeded&) {
    return {TCheckFailure::kNoMemory, 0, {}};
  } catch (const std::bad_alloc&) {
    return {TCheckFailure::kNoMemory, 0, {}};
  } catch (const std::exception& e) {
    return {TCheckFailure::kOther, 0, e.what()};
  } catch (...) {
    return {TCheckFailure::kOther, 0, {}};
  }
}

}  // namespace

void TCheckCycle::State::CheckAllPages(const std::shared_ptr<State>& self) {
  try {
    Post(self, &TRunHost::StopCheckTimer);
    FetchLimits fetchLimits;
    std::size_t budget, threads;
    std::function<std::int64_t()> now;
    {
      std::lock_guard lock(limitsMutex);
      fetchLimits = limits;
      budget = conversionBudget;
      now = clock;
      threads = fetchThreads;
    }
    // A copy: AddPage and RemovePage rebuild the store's list while the run goes on.
    const std::vector<TPageEntry> entries = store.PageList();
    std::vector<TPageCheck> checks(entries.size());
    TConversionRoom room(platform::kAddressSpace.ConversionBytes, platform::UsableProcessors(), cancel);
    // Runs on the fetch thread that downloaded the page (or on this one when none could start).
    auto prepare = [&](std::size_t i, std::string& body, const std::string& contentType,
                       std::function<std::size_t()>& after) -> std::size_t {
      TPageCheck& check = checks[i];
      try {
        PreparePage(i, entries[i].Key, body, contentType, budget, room, check, after);
      } catch (...) {
        // An error (running out of memory included) ends this page's check only; the worker
        // records why.
        check = TPageCheck();
        check.error = std::current_exception();
        after = nullptr;
      }
      return HeldBytes(check.addedLines) + (check.draft ? HeldBytes(check.draft->lines) : 0);
    };
    TDownloads downloads(entries, store, fetchLimits, cancel, threads, prepare);
    for (std::size_t i = 0; i < downloads.Size(); ++i) {
      if (cancel.Cancelled()) break;
      const std::string& key = downloads.Key(i);
      const std::string& url = downloads.Url(i);
      std::string stream, contentType;
      platform::TStatus failure;
      // A body cut short (dropped connection, deadline, size cap, stop request) is not the
      // page: taking it would report or save a part of it. A page of a host that does not
      // answer was not even asked for (TDownloadEnd::kHostDoesNotAnswer, kHostDoesNotAnswer
      // its reason). A whole one has been checked up to its prompt already.
      const TDownloadEnd end = downloads.Take(i, stream, contentType, failure);
      TPageCheck& check = checks[i];
      std::optional<TCheckResult> result;
      try {
        // A page removed since the run began is passed over; a stop request ends no check.
        const bool stopped = cancel.Cancelled() || failure.Failure == platform::TFailure::kCancelled;
        if (store.IsListed(key) && !stopped) {
          if (end == TDownloadEnd::kHostDoesNotAnswer)
            result = TCheckResult{TCheckFailure::kHostSilent, 0, kHostDoesNotAnswer};
          else if (end != TDownloadEnd::kWhole)
            result = failure.Ok() ? TCheckResult{TCheckFailure::kEmpty, 0, {}} : CheckResultOf(failure);
          else if (check.error)
            std::rethrow_exception(check.error);
          else if (check.done && AskAboutPage(key, url, check))
            result = TCheckResult{};
        }
      } catch (...) {
        // An error (running out of memory included) ends this page's check only; the next
        // pages are still checked, and the page's outcome says why.
        result = ResultOfException(std::current_exception());
      }
      try {
        if (result) Record(self, key, url, *result, now);
      } catch (...) {
        // No memory for the record: the page shows its previous outcome.
      }
      checks[i] = TPageCheck();
      downloads.Checked(i);
    }
  } catch (...) {
    // Out of memory before the first page (the copy of the list, the run's downloads): the run
    // ends, the closing step still follows.
  }
  // Before the thread ends, which on Windows would not give the block back.
  html::ReleaseThreadListRoom();
  try {
    if (!stopping.load()) Post(self, &TRunHost::StartCheckTimer);
  } catch (...) {
  }
  running.store(false);
}

// `stream` is the page's whole body; it is released once the page is turned into lines, read
// in the encoding that `contentType` or the page itself names. A page without a snapshot gets
// its lines saved here; one with new lines keeps them, and its drafted snapshot, in `check` for
// the worker. `check.done` stays false when a stop request ended the check before it was done.
void TCheckCycle::State::PreparePage(std::size_t index, const std::string& key, std::string& stream,
                                     const std::string& contentType, std::size_t budget,
                                     TConversionRoom& room, TPageCheck& check,
                                     std::function<std::size_t()>& after) {
  if (!store.IsListed(key)) return;
  std::vector<std::string> newLines;
  const std::size_t limit = budget != 0 ? budget : html::PageBudget(stream.size());
  TConversionRoom::TTurn turn(room, index, std::min(limit, room.Total()));
  if (!turn.Held()) return;  // stopped
  // A page past the conversion's budget throws, its tree already freed: its check ends.
  html::PageToLines(stream, newLines, limit, contentType);
  turn.EndConversion();
  std::string().swap(stream);
  if (cancel.Cancelled()) return;

  std::vector<std::string> filterWords;
  if (!ReadFilterFile(store.FilterFile(key), filterWords)) {
    filterWords.clear();
    store.EnsurePagesDir();
  }

  std::string snapshot;
  if (!ReadSnapshotBytes(store.SnapshotFile(key), snapshot)) {
    // The page's first check: its lines are drafted here and put in place by the worker in its
    // turn, without a question.
    check.first = true;
    Draft(index, key, newLines, room, check, after);
    check.done = true;
    return;
  }
  // The usual check: the page gives the lines its snapshot holds, in the same order; found in
  // one pass over the file's bytes.
  if (SnapshotHolds(snapshot, newLines)) {
    check.done = true;
    return;
  }
  const std::vector<std::string> oldLines = SnapshotLines(snapshot);
  std::string().swap(snapshot);

  std::vector<std::string> addedLines;
  // A comparison the stop request cut short is no outcome.
  if (!FindChanges(oldLines, newLines, addedLines, filterWords, &cancel)) {
    check.done = !cancel.Cancelled();
    return;
  }
  Draft(index, key, newLines, room, check, after);
  check.done = true;
  check.ask = true;
  check.addedLines = std::move(addedLines);
}

// The page's new snapshot, drafted once the page is handed over (TSnapshotDraft).
void TCheckCycle::State::Draft(std::size_t index, const std::string& key, std::vector<std::string>& newLines,
                               TConversionRoom& room, TPageCheck& check,
                               std::function<std::size_t()>& after) {
  check.draft = std::make_shared<TSnapshotDraft>();
  check.draft->lines = std::move(newLines);
  // It waits for the work of the pages before it in the list, but holds no turn: most of its
  // time is the wait for the disk.
  after = [draft = check.draft, path = store.SnapshotFile(key), &room, index] {
    const bool stopped = !TConversionRoom::TTurn(room, index, 0).Held();
    return stopped ? draft->Abandon() : draft->Write(path);
  };
}

// The page's new snapshot, in the worker.
void TCheckCycle::State::Save(const std::string& key, TPageCheck& check) {
  TSnapshotDraft& draft = *check.draft;
  draft.Wait();
  if (draft.file.Written())
    store.CommitSnapshotIfListed(key, draft.file);
  else
    store.WriteSnapshotIfListed(key, draft.lines);
}

// In the worker, in list order: a first check's snapshot, or the prompt and what its answer
// does. False when a stop request ended the box (no answer).
bool TCheckCycle::State::AskAboutPage(const std::string& key, const std::string& url, TPageCheck& check) {
  if (check.first) {
    Save(key, check);
    return true;
  }
  if (!check.ask) return true;  // nothing new
  const platform::TAnswer answer =
      host.AskUser(PromptText(url, check.addedLines), kCaption, platform::TAskKind::Prompt, cancel);
  if (answer == platform::TAnswer::Yes) {
    // A page removed while its prompt was open gets no snapshot, and a snapshot that cannot be
    // saved (a full disk) is still a failure of this check; either way the user asked to
    // visit the page.
    std::exception_ptr notSaved;
    try {
      Save(key, check);
    } catch (...) {
      notSaved = std::current_exception();
    }
    host.OpenAddress(url);
    if (notSaved) std::rethrow_exception(notSaved);
  } else if (answer == platform::TAnswer::No) {
    Save(key, check);
  }
  // Cancel, or the box closed any other way: the old snapshot stays. A box ended by a stop
  // request is no answer.
  return !cancel.Cancelled();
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

void TCheckCycle::SetClock(std::function<std::int64_t()> now) {
  std::lock_guard lock(state_->limitsMutex);
  state_->clock = std::move(now);
}

void TCheckCycle::SetFetchThreads(std::size_t count) {
  std::lock_guard lock(state_->limitsMutex);
  state_->fetchThreads = count;
}

void TCheckCycle::SetConversionBudget(std::size_t bytes) {
  std::lock_guard lock(state_->limitsMutex);
  state_->conversionBudget = bytes;
}

}  // namespace pv::watch
