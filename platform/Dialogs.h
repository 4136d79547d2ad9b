// The standard dialogs the forms and the check run use. Text is 8-bit in the system code page.
#pragma once

#include <string>

namespace pv::platform {

class CancelToken;

// What a worker's box asks: its buttons and its icon.
enum class TAskKind {
  Prompt,  // Yes (the default button), No and Cancel, with the warning icon
  Notice,  // OK, with the warning icon
};

// The button that answered a worker's box.
enum class TAnswer { Yes, No, Cancel, Ok };

// How long after it appears a worker's box ignores the keyboard.
inline constexpr int kAskKeyGuardMs = 500;

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // Window thread. A text input box modal to the owner window only, its field holding `text`
  // when it opens. True on OK, `text` then being what the field holds; false on Cancel or when
  // the box is closed, `text` unchanged.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) = 0;
  // The same box: the text on OK, the default on Cancel or when the box is closed.
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& defaultText) {
    std::string text = defaultText;
    return InputQuery(caption, prompt, text) ? text : defaultText;
  }
  // Window thread. A question with the buttons Yes and No and the question icon, modal to the
  // owner window. No is the default button (Enter). True for Yes only: No, Esc, closing the box
  // and CloseAll give false.
  virtual bool Confirm(const std::string& caption, const std::string& question) = 0;
  // Window thread. The standard error box (OK button, error icon), modal to the owner window.
  virtual void ShowError(const std::string& message) = 0;
  // Any thread but the window thread. A message box of `kind` with no owner window that leaves
  // every window usable while it waits; returns the button pressed. A stop request on `stop`,
  // or closing the box another way, answers Cancel.
  // The box comes up without taking the keyboard from the window that has it, and for its first
  // moments (kAskKeyGuardMs) no key answers it, so that keys typed for another window never do.
  virtual TAnswer Ask(const std::string& text, const std::string& caption, TAskKind kind,
                      CancelToken& stop) = 0;
  // Window thread. Restores, raises and activates the box of an Ask that waits; false when none
  // is open.
  virtual bool BringAskToFront() = 0;
  // Window thread. Ends every box this object has open as if cancelled (shutdown).
  virtual void CloseAll() = 0;
};

}  // namespace pv::platform
