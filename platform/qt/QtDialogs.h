// The standard dialogs on Qt: input boxes and the error box modal to the owner window only,
// and the owner-less message box that a worker thread waits on.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace pv::platform {

// 8-bit text of the system code page to and from Qt.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);

// A message box text for display: each CR LF, LF CR, lone CR or lone LF is one line break.
QString MessageBoxText(const std::string& text);

// What the worker's box shows of its text (line breaks as in MessageBoxText), bounded so that
// it opens at once whatever the text: at most kShownLines lines, each cut after
// kShownLineChars characters (a cut line ends in "…"), then a line that says how many lines
// are left out. A short last line (the question) stays out of the lines, below them.
struct TShownText {
  static constexpr qsizetype kShownLines = 300;
  static constexpr qsizetype kShownLineChars = 2000;
  static constexpr qsizetype kQuestionChars = 200;
  QStringList Lines;
  qsizetype Hidden = 0;  // lines left out after Lines, before Question
  QString Question;      // empty when the last line went into Lines
};
TShownText ShownText(const std::string& text);
// "(altre N righe non mostrate)"
QString HiddenLinesText(qsizetype hidden);

// Gives the keyboard back to `window`, if it is shown, after a modal dialog over it closed:
// on an X server without a window manager nobody else does, and keys then go nowhere.
void ActivateAfterModal(QWidget* window);

// Create it in the window thread.
class TQtDialogs : public TDialogs {
 public:
  explicit TQtDialogs(QWidget* owner = nullptr);
  ~TQtDialogs() override;  // CloseAll()

  void SetOwner(QWidget* owner) { owner_ = owner; }

  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
  void ShowError(const std::string& message) override;
  bool Confirm(const std::string& caption, const std::string& question) override;
  TAnswer Ask(const std::string& text, const std::string& caption, TAskKind kind, CancelToken& stop) override;
  bool BringAskToFront() override;
  void CloseAll() override;

  // How long a worker's box ignores the keyboard after it appears (tests lengthen or shorten it).
  void SetAskKeyGuard(std::chrono::milliseconds guard) { askKeyGuard_ = guard; }

 private:
  struct TAsk;
  void ShowAskBox(const std::shared_ptr<TAsk>& ask);
  int RunModal(QDialog* dialog);

  QPointer<QWidget> owner_;
  std::chrono::milliseconds askKeyGuard_{kAskKeyGuardMs};
  std::unique_ptr<QObject> context_;  // posted calls from workers run in its thread
  std::vector<QPointer<QDialog>> modal_;
  std::mutex asksMutex_;
  std::vector<std::weak_ptr<TAsk>> asks_;
};

}  // namespace pv::platform
