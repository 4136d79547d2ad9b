// The three forms as plain Win32 windows: the management window, the filter editor and the
// About box, with the services behind them. Create, use and destroy in one thread, the one
// whose message loop serves the windows (the host's user-interface thread).
#pragma once

#include <memory>
#include <string>

#include "ui/Forms.h"

// Window handles without <windows.h>, so that its macros stay out of our interfaces.
struct HWND__;
using HWND = HWND__*;

namespace pv::platform {
class TTimer;
class TWindowThread;
}  // namespace pv::platform

namespace pv::ui {

namespace design {
struct TForm;
}

class TWin32Forms : public TForms {
 public:
  // Creates the management window (its FormCreate starts the page store and the check timer),
  // then the filter editor and the About box owned by it, every window and control at once,
  // in the calling thread. None is shown. Installs the message hook that gives the windows
  // Tab, Enter, Esc and their mnemonics whatever the thread's message loop does.
  explicit TWin32Forms(const std::string& dataDir, TFormsOptions options = {});
  // Close(), then destroys the filter editor, the About box and the management window.
  ~TWin32Forms() override;
  TWin32Forms(const TWin32Forms&) = delete;
  TWin32Forms& operator=(const TWin32Forms&) = delete;

  TMain& Main() override;
  TFFiltri& FFiltri() override;
  TAboutBox& AboutBox() override;
  platform::TTimer& chtim();
  platform::TWindowThread& WindowThread();

  HWND MainWindow() const;
  HWND FFiltriWindow() const;
  HWND AboutWindow() const;
  // The window of the control `name` of one of the three forms' designs.
  HWND ControlWindow(const design::TForm& form, const char* name) const;

  // Window classes of the three forms.
  static constexpr const char* kMainClass = "TMain";
  // The management window's hint of a page: the reason and the times of its last check.
  static constexpr const char* kHintClass = "TPagevigilHint";
  static constexpr const char* kFFiltriClass = "TFFiltri";
  static constexpr const char* kAboutClass = "TAboutBox";

  // Control identifiers (GetDlgItem on the form's window).
  static constexpr int kIdurllist = 100;
  static constexpr int kIdAggiungi = 101;
  static constexpr int kIdFiltri = 102;
  static constexpr int kIdRimuovi = 103;  // BitBtn1 of the management window
  static constexpr int kIdChiudi = 104;   // BitBtn2 of the management window
  static constexpr int kIdMemo1 = 200;
  static constexpr int kIdSalva = 201;         // BitBtn1 of the filter editor
  static constexpr int kIdFiltriChiudi = 202;  // BitBtn2 of the filter editor
  static constexpr int kIdPanel1 = 300;
  static constexpr int kIdProgramIcon = 301;
  static constexpr int kIdProductName = 302;
  static constexpr int kIdLabel2 = 303;
  static constexpr int kIdVersion = 304;
  static constexpr int kIdLabel3 = 305;
  static constexpr int kIdLabel1 = 306;
  static constexpr int kIdLabel4 = 307;
  static constexpr int kIdOKButton = 1;  // IDOK

 private:
  // The part of Close done here: the open boxes and the filter editor's modal loop end, the
  // message hook goes.
  void CloseBoxes() override;

  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace pv::ui
