#include "platform/qt/QtWindowThread.h"

#include <QApplication>
#include <QEventLoop>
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
  // The queued type defers fn to the event loop even when Post is called from that same thread.
  QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

bool TQtWindowThread::RunEventsFor(std::chrono::milliseconds ms) {
  // A loop of its own, not processEvents: QCoreApplication::exit ends every running loop, so a
  // quit ends this wait too (and one asked for before makes exec return at once).
  QEventLoop loop;
  bool waited = false;
  QTimer::singleShot(ms, &loop, [&] {
    waited = true;
    loop.quit();
  });
  loop.exec();
  return waited;
}

TQtTimer::TQtTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Wake(); });
}

void TQtTimer::Arm(std::chrono::milliseconds left) {
  timer_.start(static_cast<int>(left.count()));
}

}  // namespace pv::platform
