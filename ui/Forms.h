// The three forms of one toolkit as the plug-in's boundary uses them: the management window,
// the filter editor and the About box, made together and ended together. ui::TQtForms (ui/qt/)
// and ui::TWin32Forms (ui/win32/) implement it; host/Forms.cpp ends them the one way.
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
  virtual ~TForms() = default;  // Close(), then the windows go

  // Stops a running check, ends open boxes and hides the management window, the filter editor
  // and the About box, in that order. Idempotent.
  virtual void Close() = 0;

  virtual TMain& Main() = 0;
  virtual TFFiltri& FFiltri() = 0;
  virtual TAboutBox& AboutBox() = 0;
};

}  // namespace pv::ui
