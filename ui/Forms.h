// The three forms of one toolkit as the plug-in's boundary uses them: the management window,
// the filter editor and the About box, made together and ended together. ui::TQtForms (ui/qt/)
// and ui::TWin32Forms (ui/win32/) implement it; host/Forms.cpp ends them the one way.
#pragma once

namespace pv::ui {

class TAboutBox;
class TFFiltri;
class TMain;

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
