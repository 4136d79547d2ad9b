// Check runs: one worker thread per run compares every watched page with its snapshot and asks
// the user about new lines, in list order; a few fetch threads download the pages ahead of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Dialogs.h"
#include "watch/Downloads.h"
#include "watch/PageFetcher.h"

namespace pv::platform {
class CancelToken;
}

namespace pv::watch {

class TPageStore;

// What a run needs from the window thread. The management window implements it; the tests
// implement it with a small event loop.
class TRunHost {
 public:
  virtual ~TRunHost() = default;
  // Run `fn` in the window thread, asynchronously; never blocks the caller.
  virtual void PostToWindowThread(std::function<void()> fn) = 0;
  // The check timer chtim; called in the window thread only.
  virtual void StopCheckTimer() = 0;
  virtual void StartCheckTimer() = 0;
  // Called from the worker: show a message box of `kind` with no owner (text, caption) and
  // wait for the button. A stop request on `stop` ends the wait as Cancel.
  virtual platform::TAnswer AskUser(const std::string& text, const std::string& caption,
                                    platform::TAskKind kind, platform::CancelToken& stop) = 0;
  // Called from the worker: open the address with the shell.
  virtual void OpenAddress(const std::string& url) = 0;
  // Called in the window thread: the outcome of page `key` changed (TPageStore::Outcome).
  virtual void OutcomeChanged(const std::string& key) { (void)key; }
};

class TCheckCycle {
 public:
  TCheckCycle(TPageStore& store, TRunHost& host);
  ~TCheckCycle();  // Shutdown()

  // chtimTimer: starts one run in a new thread and returns at once; starts nothing while a
  // run is in progress. Returns whether a run was started. The run starts its fetch threads
  // itself and ends them before it ends.
  bool chtimTimer();

  // Stop request: cancels every download, ends an open prompt as Cancel, skips the closing
  // timer start, joins the worker (which joins its fetch threads). Nothing the run posted runs
  // afterwards. Idempotent.
  void Shutdown();

  bool Running() const;
  void SetFetchLimits(const FetchLimits& limits);  // tests shorten the deadlines
  // At most this many fetch threads per run (kMaxTransfers, the default, is also the most);
  // tests set 0 to see a run without any, as when no thread can be started.
  void SetFetchThreads(std::size_t count);
  // The memory one page's conversion to lines may hold; 0, the default, gives each page
  // html::PageBudget of its size. A page past it ends its check as an error.
  void SetConversionBudget(std::size_t bytes);
  // The wall clock the outcomes are recorded with, in seconds since 1970 (tests move it).
  void SetClock(std::function<std::int64_t()> now);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace pv::watch
