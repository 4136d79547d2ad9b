// A stop request that one thread raises and another's blocking wait (a download, a prompt)
// notices at once.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace pv::platform {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Raise the request and wake every subscribed wait. Safe from any thread; idempotent.
  void Cancel() {
    std::map<int, std::function<void()>> wakers;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_.exchange(true)) return;
      wakers = wakers_;
    }
    for (auto& [id, wake] : wakers) wake();
  }

  bool Cancelled() const { return cancelled_.load(); }

  // Make the token usable again (a new run). Only while nobody waits on it.
  void Reset() { cancelled_.store(false); }

  // A blocking wait registers how to wake it. When the token is already cancelled the
  // waker runs at once. Returns an id for Unsubscribe.
  // Cancel calls copies of the wakers outside its lock, so a waker may still run once after
  // Unsubscribe has returned: it may touch only what it shares ownership of or what outlives
  // the Cancel call, never the frame of the wait it wakes. Unsubscribe does not wait for such
  // a call, because waits commonly unsubscribe while holding the lock their waker takes.
  int Subscribe(std::function<void()> wake) {
    {
      std::lock_guard lock(mutex_);
      if (!cancelled_.load()) {
        int id = ++lastId_;
        wakers_.emplace(id, std::move(wake));
        return id;
      }
    }
    wake();
    return 0;
  }

  void Unsubscribe(int id) {
    std::lock_guard lock(mutex_);
    wakers_.erase(id);
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::map<int, std::function<void()>> wakers_;
  int lastId_ = 0;
};

// Keeps a subscription for the lifetime of a scope.
class CancelSubscription {
 public:
  CancelSubscription(CancelToken* token, std::function<void()> wake) : token_(token) {
    if (token_) id_ = token_->Subscribe(std::move(wake));
  }
  ~CancelSubscription() {
    if (token_ && id_) token_->Unsubscribe(id_);
  }
  CancelSubscription(const CancelSubscription&) = delete;
  CancelSubscription& operator=(const CancelSubscription&) = delete;

 private:
  CancelToken* token_;
  int id_ = 0;
};

}  // namespace pv::platform
