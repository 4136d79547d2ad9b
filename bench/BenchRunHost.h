// The window thread of the check-run benchmarks: runs posted calls, counts the timer's starts
// (one per run's end) and answers every prompt No (the snapshot is replaced), noting when the
// run's first prompt came and the worker's CPU time at its last one.
#pragma once

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Cancel.h"
#include "tests/support/EventLoop.h"
#include "watch/CheckCycle.h"

namespace pv::bench {

class TBenchRunHost : public watch::TRunHost {
 public:
  void PostToWindowThread(std::function<void()> fn) override { loop_.Post(std::move(fn)); }
  void StopCheckTimer() override {}
  void StartCheckTimer() override {
    std::lock_guard lock(mutex_);
    ++starts_;
    cv_.notify_all();
  }
  platform::TAnswer AskUser(const std::string&, const std::string&, platform::TAskKind,
                            platform::CancelToken&) override {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    std::lock_guard lock(mutex_);
    if (firstPrompt_ == std::chrono::steady_clock::time_point{})
      firstPrompt_ = std::chrono::steady_clock::now();
    ++prompts_;
    runCpu_ = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
    return platform::TAnswer::No;
  }
  void OpenAddress(const std::string&) override {}

  void WaitStarts(long count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return starts_ >= count; });
  }
  long Starts() {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  long Prompts() {
    std::lock_guard lock(mutex_);
    return prompts_;
  }
  // The time from now to the next run's first prompt: call before starting the run.
  void MarkRunStart() {
    std::lock_guard lock(mutex_);
    runStart_ = std::chrono::steady_clock::now();
    firstPrompt_ = {};
  }
  double FirstPromptSeconds() {
    std::lock_guard lock(mutex_);
    if (firstPrompt_ == std::chrono::steady_clock::time_point{}) return 0;
    return std::chrono::duration<double>(firstPrompt_ - runStart_).count();
  }
  // The worker's CPU time at the run's last prompt, which follows its last page's work.
  double RunCpu() {
    std::lock_guard lock(mutex_);
    return runCpu_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long starts_ = 0, prompts_ = 0;
  double runCpu_ = 0;
  std::chrono::steady_clock::time_point runStart_, firstPrompt_;
  testsupport::TEventLoop loop_;  // last: stops first
};

}  // namespace pv::bench
