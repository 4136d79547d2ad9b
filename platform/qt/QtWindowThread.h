// The window thread and its timer on Qt: queued calls to an object of the thread, and a QTimer
// that behaves like a form's timer component.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "platform/WindowThread.h"

namespace pv::platform {

// Empty when this thread can own windows: a QApplication exists and this is its thread.
// Otherwise why not.
std::string QtWindowProblem();

// Posts to the thread that created it.
class TQtWindowThread : public TWindowThread {
 public:
  TQtWindowThread();
  void Post(std::function<void()> fn) override;

 private:
  std::unique_ptr<QObject> context_;
};

class TQtTimer : public TTimer {
 public:
  TQtTimer();
  void SetInterval(uint32_t ms) override;
  uint32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }
  void SetOnTimer(std::function<void()> onTimer) override { onTimer_ = std::move(onTimer); }

  // Whether a tick is pending (enabled with a non-zero interval).
  bool Armed() const { return timer_.isActive(); }

 private:
  void Restart();
  void ArmForDue();
  void Timeout();

  QTimer timer_;
  uint32_t interval_ = 0;
  bool enabled_ = false;
  std::chrono::steady_clock::time_point due_;
  std::function<void()> onTimer_;
};

}  // namespace pv::platform
