#include "platform/qt/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <condition_variable>

#include "platform/Cancel.h"
#include "platform/CodePage.h"

namespace pv::platform {

QString ToQt(const std::string& text) {
  return QString::fromStdU16String(WidenSystem(text));
}

std::string FromQt(const QString& text) {
  return NarrowSystem(text.toStdU16String());
}

QString MessageBoxText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      char pair = c == '\r' ? '\n' : '\r';
      if (i + 1 < text.size() && text[i + 1] == pair) ++i;
      lines += '\n';
    } else {
      lines += c;
    }
  }
  return ToQt(lines);
}

// One question of a worker: the answer it waits for and the box that will give it.
struct TQtDialogs::TAsk {
  std::string text;
  std::string caption;
  uint32_t style = 0;
  std::mutex mutex;
  std::condition_variable answered;
  int answer = 0;             // 0 while open
  QPointer<QMessageBox> box;  // window thread only

  void Answer(int id) {
    {
      std::lock_guard lock(mutex);
      if (answer != 0) return;
      answer = id;
    }
    answered.notify_all();
  }
};

TQtDialogs::TQtDialogs(QWidget* owner) : owner_(owner), context_(std::make_unique<QObject>()) {}

TQtDialogs::~TQtDialogs() {
  CloseAll();
  context_.reset();  // drops boxes not shown yet
}

int TQtDialogs::RunModal(QDialog* dialog) {
  dialog->setWindowModality(Qt::WindowModal);
  modal_.push_back(dialog);
  QPointer<QDialog> guard(dialog);
  int result = dialog->exec();
  std::erase_if(modal_, [&](const QPointer<QDialog>& d) { return d.isNull() || d == dialog; });
  return guard ? result : QDialog::Rejected;
}

std::string TQtDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                 const std::string& defaultText) {
  QPointer<QInputDialog> dialog = new QInputDialog(owner_);
  dialog->setInputMode(QInputDialog::TextInput);
  dialog->setWindowTitle(ToQt(caption));
  dialog->setLabelText(ToQt(prompt));
  dialog->setTextValue(ToQt(defaultText));
  int result = RunModal(dialog);
  std::string text = defaultText;
  if (dialog) {
    if (result == QDialog::Accepted) text = FromQt(dialog->textValue());
    delete dialog;
  }
  return text;
}

void TQtDialogs::ShowError(const std::string& message) {
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), ToQt(message),
                      QMessageBox::Ok, owner_);
  box->setTextFormat(Qt::PlainText);
  RunModal(box);
  delete box;
}

static QMessageBox::Icon IconOf(uint32_t style) {
  switch (style & 0xF0) {
    case 0x10:
      return QMessageBox::Critical;
    case 0x20:
      return QMessageBox::Question;
    case 0x30:
      return QMessageBox::Warning;
    case 0x40:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

static QMessageBox::StandardButtons ButtonsOf(uint32_t style) {
  switch (style & 0x0F) {
    case 0x01:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case 0x03:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case 0x04:
      return QMessageBox::Yes | QMessageBox::No;
    default:
      return QMessageBox::Ok;
  }
}

static int IdOf(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return kIdOk;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    default:
      return kIdCancel;
  }
}

void TQtDialogs::ShowAskBox(const std::shared_ptr<TAsk>& ask) {
  {
    std::lock_guard lock(ask->mutex);
    if (ask->answer != 0) return;  // stopped before it came up
  }
  // No parent: the box belongs to no window and blocks none.
  auto* box = new QMessageBox(IconOf(ask->style), ToQt(ask->caption), MessageBoxText(ask->text),
                              ButtonsOf(ask->style));
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  ask->box = box;
  QObject::connect(box, &QMessageBox::finished, box, [box, weak = std::weak_ptr<TAsk>(ask)] {
    QAbstractButton* clicked = box->clickedButton();
    int id = clicked ? IdOf(box->standardButton(clicked)) : kIdCancel;
    if (auto a = weak.lock()) a->Answer(id);
  });
  QObject::connect(box, &QObject::destroyed, [weak = std::weak_ptr<TAsk>(ask)] {
    if (auto a = weak.lock()) a->Answer(kIdCancel);
  });
  box->show();
  box->raise();
  box->activateWindow();
}

int TQtDialogs::Ask(const std::string& text, const std::string& caption, uint32_t style, CancelToken& stop) {
  auto ask = std::make_shared<TAsk>();
  ask->text = text;
  ask->caption = caption;
  ask->style = style;
  {
    std::lock_guard lock(asksMutex_);
    std::erase_if(asks_, [](const std::weak_ptr<TAsk>& a) { return a.expired(); });
    asks_.push_back(ask);
  }
  CancelSubscription subscription(&stop, [ask] { ask->Answer(kIdCancel); });
  QMetaObject::invokeMethod(
      context_.get(), [this, ask] { ShowAskBox(ask); }, Qt::QueuedConnection);
  int answer;
  {
    std::unique_lock lock(ask->mutex);
    ask->answered.wait(lock, [&] { return ask->answer != 0; });
    answer = ask->answer;
  }
  // Ended by a stop request: take the box away if it is up.
  QMetaObject::invokeMethod(
      context_.get(),
      [ask] {
        if (ask->box) ask->box->close();
      },
      Qt::QueuedConnection);
  return answer;
}

void TQtDialogs::CloseAll() {
  for (auto& dialog : std::vector<QPointer<QDialog>>(modal_)) {
    if (dialog) dialog->reject();
  }
  std::vector<std::shared_ptr<TAsk>> asks;
  {
    std::lock_guard lock(asksMutex_);
    for (auto& weak : asks_) {
      if (auto a = weak.lock()) asks.push_back(a);
    }
    asks_.clear();
  }
  for (auto& ask : asks) {
    ask->Answer(kIdCancel);
    if (ask->box) ask->box->close();
  }
}

}  // namespace pv::platform
