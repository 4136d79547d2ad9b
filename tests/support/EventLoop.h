// A small window thread for tests and benchmarks: one thread that runs posted calls in the
// order they were posted, until destruction. Pause() holds the calls back (a busy window
// thread); Resume() lets them run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace pv::testsupport {

class TEventLoop {
 public:
  TEventLoop() : thread_([this] { Loop(); }) {}
  ~TEventLoop() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;

  void Post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }

  // Runs `fn` in the loop's thread after everything posted before it, and waits for it.
  void RunAndWait(std::function<void()> fn) {
    std::promise<void> done;
    Post([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

  bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  void Pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  void Resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    cv_.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return quit_ || (!paused_ && !queue_.empty()); });
      if (quit_) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false, paused_ = false;
  std::thread thread_;  // last: starts once the rest is built
};

}  // namespace pv::testsupport
