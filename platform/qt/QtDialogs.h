// The standard dialogs on Qt: input boxes and the error box modal to the owner window only,
// and the owner-less message box that a worker thread waits on.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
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

// Create it in the window thread.
class TQtDialogs : public TDialogs {
 public:
  explicit TQtDialogs(QWidget* owner = nullptr);
  ~TQtDialogs() override;  // CloseAll()

  void SetOwner(QWidget* owner) { owner_ = owner; }

  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& defaultText) override;
  void ShowError(const std::string& message) override;
  int Ask(const std::string& text, const std::string& caption, uint32_t style, CancelToken& stop) override;
  void CloseAll() override;

 private:
  struct TAsk;
  void ShowAskBox(const std::shared_ptr<TAsk>& ask);
  int RunModal(QDialog* dialog);

  QPointer<QWidget> owner_;
  std::unique_ptr<QObject> context_;  // posted calls from workers run in its thread
  std::vector<QPointer<QDialog>> modal_;
  std::mutex asksMutex_;
  std::vector<std::weak_ptr<TAsk>> asks_;
};

}  // namespace pv::platform
