#include "platform/qt/QtWindowThread.h"

#include <QApplication>
#include <QThread>
#include <algorithm>

namespace pv::platform {

std::string QtWindowProblem() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return "no QApplication exists in this process";
  if (!qobject_cast<QApplication*>(app)) return "the application object is not a QApplication";
  if (QThread::currentThread() != app->thread()) return "not called in the QApplication's thread";
  return std::string();
}

TQtWindowThread::TQtWindowThread() : context_(std::make_unique<QObject>()) {}

void TQtWindowThread::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

// QTimer takes an int of milliseconds; longer intervals are waited out in steps.
static constexpr std::chrono::milliseconds kLongestStep{1 << 30};

TQtTimer::TQtTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Timeout(); });
}

void TQtTimer::SetInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Restart();
}

void TQtTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TQtTimer::Restart() {
  timer_.stop();
  if (!enabled_ || interval_ == 0) return;
  due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_);
  ArmForDue();
}

void TQtTimer::ArmForDue() {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - std::chrono::steady_clock::now());
  left = std::clamp(left, std::chrono::milliseconds(0), kLongestStep);
  timer_.start(static_cast<int>(left.count()));
}

void TQtTimer::Timeout() {
  auto now = std::chrono::steady_clock::now();
  if (now < due_) {
    ArmForDue();  // a coarse timer may wake a little early, or this was one step of a long wait
    return;
  }
  due_ = now + std::chrono::milliseconds(interval_);
  ArmForDue();
  if (onTimer_) onTimer_();
}

}  // namespace pv::platform
