// Finding and pressing widgets by what the user sees on them.
#include "tools/plugdeck-host/UiDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace pv::host {

// Drops a lone "&" and keeps what follows it, while a pair yields one literal "&": "Save && E&xit"
// becomes "Save & Exit". A lone "&" at the very end vanishes.
QString StripAccelerator(const QString& caption) {
  QString out;
  out.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      if (i + 1 < caption.size() && caption[i + 1] == u'&') {
        out += u'&';
        // Steps over the second "&" of the pair, which would otherwise be read as a marker of its
        // own.
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

// The title must match exactly, and the first match wins. Hidden windows are passed over, so a
// dialog that was closed but not yet deleted is not found.
QWidget* FindWindow(const QString& title) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == title) return widget;
  }
  return nullptr;
}

// Both captions are stripped before comparing, so a literal "&" must be given as "&&". A disabled
// button counts as absent.
QAbstractButton* FindButton(QWidget* root, const QString& caption) {
  if (!root) return nullptr;
  QString wanted = StripAccelerator(caption);
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && button->isEnabled() && StripAccelerator(button->text()) == wanted)
      return button;
  }
  return nullptr;
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents leaves deferred deletions pending; sending them here lets closed widgets
    // really go while waiting. A widget pointer held across the wait may therefore dangle.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
  }
  return true;
}

// Returns at once, so call it before the action that opens a modal dialog: that action does not
// return until the dialog closes. The lambda holds copies of its arguments and shares the flag and
// clock, as it outlives this call.
std::shared_ptr<bool> WhenShown(const QString& title, std::function<void(QWidget*)> act, int timeoutMs) {
  auto ran = std::make_shared<bool>(false);
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, title, act, ran, clock, timeoutMs] {
    if (QWidget* window = FindWindow(title)) {
      // Stopped before `act` runs, since `act` may enter an event loop in which another tick would
      // run it a second time. The timer is deleted later because its own signal is still being
      // delivered.
      timer->stop();
      timer->deleteLater();
      act(window);
      *ran = true;
    } else if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      // Some other modal dialog came instead: close it, or its own loop would wait for ever.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
  });
  timer->start();
  return ran;
}

bool PressStandardButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
  if (!dialog) return false;
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
    // The cast works because both enums give the same value to the same standard button.
    if (QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(which))) {
      button->click();
      return true;
    }
  }
  for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
    if (QAbstractButton* button = box->button(which)) {
      button->click();
      return true;
    }
  }
  // Last resort, by English or Italian caption. Other buttons leave the list empty, so the result
  // is false.
  QStringList captions;
  switch (which) {
    case QDialogButtonBox::Ok:
      captions = {"OK", "Ok"};
      break;
    case QDialogButtonBox::Yes:
      captions = {"Yes", "S\u00ec", "Si"};
      break;
    case QDialogButtonBox::No:
      captions = {"No"};
      break;
    case QDialogButtonBox::Cancel:
      captions = {"Cancel", "Annulla"};
      break;
    default:
      break;
  }
  for (const QString& caption : captions) {
    if (QAbstractButton* button = FindButton(dialog, caption)) {
      button->click();
      return true;
    }
  }
  return false;
}

// A line edit anywhere below `root` is preferred to an editor, whatever their places on screen.
// Inserting over the selection replaces the old text as an edit, so a line edit's validator still
// applies.
bool TypeText(QWidget* root, const QString& text) {
  if (!root) return false;
  if (auto* edit = root->findChild<QLineEdit*>()) {
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
    return true;
  }
  if (auto* edit = root->findChild<QPlainTextEdit*>()) {
    edit->setFocus();
    edit->selectAll();
    edit->insertPlainText(text);
    return true;
  }
  if (auto* edit = root->findChild<QTextEdit*>()) {
    edit->setFocus();
    edit->selectAll();
    edit->insertPlainText(text);
    return true;
  }
  return false;
}

// Editable views are skipped, as they hold the user's input rather than a message. Views come
// before labels, whatever the layout.
QString DialogText(QWidget* dialog) {
  if (!dialog) return {};
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) return box->text();
  QStringList texts;
  for (QPlainTextEdit* view : dialog->findChildren<QPlainTextEdit*>()) {
    if (view->isReadOnly()) texts << view->toPlainText();
  }
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
  }
  return texts.join(u'\n');
}

QImage Picture(QWidget* window, QWidget* over) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    // What the screen shows, the window manager's frame included: give it a moment to draw.
    // A passing window (a tooltip) may be gone by then, deleted by its own timer.
    QPointer<QWidget> passing(over);
    WaitUntil([] { return false; }, 300);
    over = passing.data();
    QRect area = window->frameGeometry();
    if (over) area |= over->frameGeometry();
    if (QScreen* screen = window->screen()) {
      QImage image = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
      if (!image.isNull()) return image;
    }
  }
  // Offscreen windows have no frame: their contents under a drawn caption bar with the title.
  QPixmap content = window->grab();
  const int bar = 24;
  QImage image(content.width() + 2, content.height() + bar + 1, QImage::Format_RGB32);
  image.fill(QColor(96, 104, 118));
  QPainter painter(&image);
  painter.fillRect(QRect(1, 1, content.width(), bar - 1), QColor(60, 72, 92));
  QFont font = window->font();
  font.setBold(true);
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(8, 1, content.width() - 16, bar - 1), Qt::AlignVCenter | Qt::AlignLeft,
                   window->windowTitle());
  painter.drawPixmap(1, bar, content);
  if (over)
    painter.drawPixmap(over->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)) + QPoint(1, bar),
                       over->grab());
  painter.end();
  return image;
}

}  // namespace pv::host
