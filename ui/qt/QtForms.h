// The three forms as Qt widgets: the management window, the filter editor and the About box,
// with the services behind them. Create and use in the QApplication's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/Forms.h"

class QWidget;

namespace pv::platform {
class TDialogs;
class TQtDialogs;
class TQtTimer;
class TQtWindowThread;
}  // namespace pv::platform

namespace pv::ui {

struct TQtFormsOptions {
  // The dialogs to use instead of the Qt ones (tests script the answers here).
  platform::TDialogs* Dialogs = nullptr;
  // Opens an address instead of the shell (tests).
  std::function<void(const std::string&)> OpenAddress;
};

class TQtForms : public TForms {
 public:
  // Creates the management window (its FormCreate starts the page store and the check timer),
  // then the filter editor and the About box owned by it, each with its native window. None
  // is shown.
  explicit TQtForms(const std::string& dataDir, TQtFormsOptions options = {});
  ~TQtForms() override;  // Close(), then destroys the filter editor, the About box, the management window
  TQtForms(const TQtForms&) = delete;
  TQtForms& operator=(const TQtForms&) = delete;

  // Stops a running check, ends open boxes and hides the management window, the filter editor
  // and the About box, in that order. Idempotent.
  void Close() override;

  TMain& Main() override;
  TFFiltri& FFiltri() override;
  TAboutBox& AboutBox() override;
  platform::TQtTimer& chtim();
  platform::TQtDialogs& QtDialogs();  // the Qt dialogs (also when tests replaced them)

  QWidget* MainWidget();
  QWidget* FFiltriWidget();
  QWidget* AboutWidget();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace pv::ui
