// What the forms need from their windows and controls. The Qt widgets (ui/qt/) implement these
// views on Linux and the Win32 windows on Windows; the handlers never see a toolkit.
#pragma once

#include <string>

namespace pv::ui {

// A form's window.
class TFormView {
 public:
  virtual ~TFormView() = default;
  virtual void Show() = 0;  // not modal
  virtual void Hide() = 0;  // closing a form hides it
  virtual bool Visible() const = 0;
  virtual bool Minimised() const = 0;
  // Restored when minimised, raised and made the foreground window, with the keyboard.
  virtual void BringToFront() = 0;
  // Modal to the management window; returns when the form is closed, with its modal result.
  virtual int ShowModal() = 0;
};

// A list box of 8-bit lines; ItemIndex -1 is "no selection".
class TListBoxView {
 public:
  virtual ~TListBoxView() = default;
  virtual void Clear() = 0;
  virtual void Add(const std::string& line) = 0;
  virtual int Count() const = 0;
  virtual int ItemIndex() const = 0;
  virtual void SetItemIndex(int index) = 0;
  // Marks item `index` as a page whose last check failed, or not, and sets the hint the list
  // shows for the item when it is pointed at or selected: the reason and the times.
  virtual void SetItemOutcome(int index, bool failing, const std::string& hint) = 0;
};

// A multi-line edit whose text is 8-bit with CR LF between lines.
class TMemoView {
 public:
  virtual ~TMemoView() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

// Modal results.
inline constexpr int kMrNone = 0;
inline constexpr int kMrOk = 1;
inline constexpr int kMrCancel = 2;

}  // namespace pv::ui
