// The standard dialogs on Win32: the input box as a modal dialog from an in-memory template,
// the error box, and the owner-less MessageBoxA that a worker thread shows and waits on.
// No Windows header here: the owner is an HWND passed as void*.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace pv::platform {

// Create it in the window thread.
class TWin32Dialogs : public TDialogs {
 public:
  explicit TWin32Dialogs(void* owner = nullptr);
  ~TWin32Dialogs() override;  // CloseAll()

  void SetOwner(void* owner) { owner_ = owner; }

  // A modal dialog owned by the owner window: caption, prompt, an edit with the default text,
  // OK (default) and Cancel.
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
  // MessageBoxA(owner, message, caption of the owner, MB_OK | MB_ICONERROR).
  void ShowError(const std::string& message) override;
  // MessageBoxA(owner, question, caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2).
  bool Confirm(const std::string& caption, const std::string& question) override;
  // MessageBoxA(NULL, text, caption, MessageBoxStyleOf(kind)) in the calling thread. Hooks of that thread
  // keep the box from activating itself as it comes up (it flashes instead) and drop the keys it gets in its
  // first moments. A stop request finds the box among the calling thread's windows and sends it IDCANCEL.
  TAnswer Ask(const std::string& text, const std::string& caption, TAskKind kind, CancelToken& stop) override;
  // Restores the box of a waiting Ask and makes it the foreground window.
  bool BringAskToFront() override;
  // Ends open input boxes (as Cancel), open error boxes (as OK), open questions (as No) and
  // open prompts (as Cancel).
  void CloseAll() override;

  // How long a prompt ignores the keyboard after it appears (tests lengthen or shorten it).
  void SetAskKeyGuard(std::chrono::milliseconds guard) { askKeyGuard_ = guard; }

  struct TShownAsk;  // a prompt being shown

 private:
  void* owner_;
  std::chrono::milliseconds askKeyGuard_{kAskKeyGuardMs};
  std::vector<void*> inputBoxes_;    // window thread only
  void* errorBoxWindows_ = nullptr;  // the open error boxes (a std::vector<HWND>), window thread only
  int questions_ = 0;                // Confirm boxes open, window thread only
  std::mutex asksMutex_;
  std::vector<std::shared_ptr<TShownAsk>> asks_;
};

// The MessageBoxA style of a worker's box of `kind` (MB_YESNOCANCEL | MB_ICONWARNING for a
// prompt, MB_OK | MB_ICONWARNING for a notice).
uint32_t MessageBoxStyleOf(TAskKind kind);

// For an owned window about to be hidden: while it is the active window, its owner (visible and
// enabled) is made the active one first. Hidden first, the window would take the keyboard with it:
// under Wine, whose unmanaged windows hold the X input focus themselves, the focus falls to the
// root window and the window manager hands it to another program while the owner draws itself
// active.
void ActivateOwnerBeforeHiding(void* window);

// Closes the message boxes shown by thread `threadId` with IDCANCEL; true when one was found.
bool CancelMessageBoxesOf(unsigned long threadId);

}  // namespace pv::platform
