// The part of a window thread's timer that no toolkit gives: the form timer's semantics (an
// interval, enabled, a new count when either changes) over a toolkit's one-shot timer, with the
// deadline kept here, so that a coarse timer waking early, or an interval longer than the
// toolkit takes, is waited out in further shots.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/WindowThread.h"

namespace pv::platform {

class TDeadlineTimer : public TTimer {
 public:
  void SetInterval(uint32_t ms) override {
    if (ms == interval_) return;
    interval_ = ms;
    Restart();
  }
  uint32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Restart();
  }
  bool Enabled() const override { return enabled_; }
  void SetOnTimer(std::function<void()> onTimer) override { onTimer_ = std::move(onTimer); }

 protected:
  // Start the toolkit's one-shot timer to fire once after `left` (0 to 2^30 ms), replacing a
  // shot already set; and stop it.
  virtual void Arm(std::chrono::milliseconds left) = 0;
  virtual void Disarm() = 0;
  // The clock the deadline is kept on; a test moves its own.
  virtual std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::now(); }

  // The toolkit's shot fired: a tick when the deadline has come, else the wait goes on.
  void Wake() {
    const auto now = Now();
    if (now < due_) {
      ArmForDue();
      return;
    }
    due_ = now + std::chrono::milliseconds(interval_);
    ArmForDue();
    if (onTimer_) onTimer_();
  }

 private:
  void Restart() {
    Disarm();
    if (!enabled_ || interval_ == 0) return;
    due_ = Now() + std::chrono::milliseconds(interval_);
    ArmForDue();
  }
  void ArmForDue() {
    // Neither toolkit takes a wait much over 2^31 ms; a longer one is waited out in steps.
    constexpr std::chrono::milliseconds kLongestStep{1 << 30};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - Now());
    Arm(std::clamp(left, std::chrono::milliseconds(0), kLongestStep));
  }

  uint32_t interval_ = 0;
  bool enabled_ = false;
  std::chrono::steady_clock::time_point due_;
  std::function<void()> onTimer_;
};

}  // namespace pv::platform
