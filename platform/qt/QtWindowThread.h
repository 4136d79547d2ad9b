// The window thread and its timer on Qt: queued calls to an object of the thread, and a QTimer
// that behaves like a form's timer component.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "platform/DeadlineTimer.h"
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
  bool RunEventsFor(std::chrono::milliseconds ms) override;

 private:
  std::unique_ptr<QObject> context_;
};

class TQtTimer : public TDeadlineTimer {
 public:
  TQtTimer();

  // Whether a tick is pending (enabled with a non-zero interval).
  bool Armed() const { return timer_.isActive(); }

 private:
  void Arm(std::chrono::milliseconds left) override;
  void Disarm() override { timer_.stop(); }

  QTimer timer_;
};

}  // namespace pv::platform
