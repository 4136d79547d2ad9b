// The three forms of one toolkit as the plug-in's boundary uses them: the management window,
// the filter editor and the About box, made together and ended together. ui::TQtForms (ui/qt/)
// and ui::TWin32Forms (ui/win32/) implement it; host/Forms.cpp starts and ends them the one way.
#pragma once

#include <functional>
#include <string>

namespace pv::platform {
class TDialogs;
}

namespace pv::ui {

class TAboutBox;
class TFFiltri;
class TMain;

// What the tests put in place of the toolkit's services.
struct TFormsOptions {
  // The dialogs to use instead of the toolkit's (tests script the answers here).
  platform::TDialogs* Dialogs = nullptr;
  // Opens an address instead of the shell.
  std::function<void(const std::string&)> OpenAddress;
};

class TForms {
 public:
  virtual ~TForms() = default;  // the toolkit's forms: Close(), then their windows go

  // Stops a running check (its download cancelled, its prompt answered Cancel, its thread
  // joined), then ends the open boxes and hides the management window, the filter editor and
  // the About box, in that order. Idempotent.
  void Close();

  virtual TMain& Main() = 0;
  virtual TFFiltri& FFiltri() = 0;
  virtual TAboutBox& AboutBox() = 0;

 protected:
  // The toolkit's part of Close, after the check: its open boxes ended.
  virtual void CloseBoxes() = 0;

 private:
  bool closed_ = false;
};

}  // namespace pv::ui
