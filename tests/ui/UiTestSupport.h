// Helpers of the Qt forms' tests: a hook that acts inside a modal loop and an event-loop spin
// (file contents and scripted dialogs are in tests/support/FormsSupport.h).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FormsSupport.h"

namespace pv::testsupport {

// The worker's box captioned `caption` while it is up, or null.
inline QDialog* OpenPrompt(const QString& caption) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QDialog*>(w);
    if (box && box->objectName() == "pv_ask_box" && box->isVisible() && box->windowTitle() == caption)
      return box;
  }
  return nullptr;
}

// What the box shows: its lines, then its question, one a line.
inline QString PromptText(QDialog* box) {
  QStringList parts;
  if (auto* lines = box->findChild<QPlainTextEdit*>("pv_ask_lines")) parts << lines->toPlainText();
  if (auto* question = box->findChild<QLabel*>("pv_ask_question")) parts << question->text();
  return parts.join(u'\n');
}

inline QAbstractButton* PromptButton(QDialog* box, QDialogButtonBox::StandardButton which) {
  auto* buttons = box->findChild<QDialogButtonBox*>();
  return buttons ? buttons->button(which) : nullptr;
}

// Runs `act` with the modal widget as soon as one is open (from inside its modal loop).
inline void WhenModal(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer();
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      poll->stop();
      poll->deleteLater();
      act(modal);
    }
  });
  poll->start();
}

// Runs the event loop until `done` or about ten seconds passed; returns `done()`.
inline bool SpinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::sendPostedEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace pv::testsupport
