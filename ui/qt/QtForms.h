// The three forms as Qt widgets: the management window, the filter editor and the About box,
// with the services behind them. Create and use in the QApplication's thread.
#pragma once

#include <memory>
#include <string>

#include "ui/Forms.h"

class QWidget;

namespace pv::platform {
class TQtDialogs;
class TQtTimer;
class TQtWindowThread;
}  // namespace pv::platform

namespace pv::ui {

class TQtForms : public TForms {
 public:
  // Creates the management window (its FormCreate starts the page store and the check timer),
  // then the filter editor and the About box owned by it, each with its native window. None
  // is shown.
  explicit TQtForms(const std::string& dataDir, TFormsOptions options = {});
  ~TQtForms() override;  // Close(), then destroys the filter editor, the About box, the management window
  TQtForms(const TQtForms&) = delete;
  TQtForms& operator=(const TQtForms&) = delete;

  TMain& Main() override;
  TFFiltri& FFiltri() override;
  TAboutBox& AboutBox() override;
  platform::TQtTimer& chtim();
  platform::TQtDialogs& QtDialogs();  // the Qt dialogs (also when tests replaced them)

  QWidget* MainWidget();
  QWidget* FFiltriWidget();
  QWidget* AboutWidget();

 private:
  void CloseBoxes() override;

  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace pv::ui
