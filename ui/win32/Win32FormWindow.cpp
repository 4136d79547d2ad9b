// The window side of the three forms: their window classes and procedure, the messages they
// share (background, colours, owner-drawn buttons, default button, keys, size, dpi), showing,
// hiding and the modal loop.
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/win32/Win32Dialogs.h"
#include "ui/win32/Win32Forms.h"
// Last, so that its macros cannot rename anything declared in our headers.
#include "ui/win32/Win32Internal.h"

namespace pv::ui::win32 {

namespace {

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TWin32Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!form || form->Window() != window) return DefWindowProcA(window, message, wParam, lParam);
  return form->Handle(message, wParam, lParam);
}

// The classes exist while a set of forms does (the module may be unloaded and loaded again).
int classUsers = 0;

}  // namespace

void RegisterClasses() {
  if (classUsers++ > 0) return;
  HINSTANCE module = ThisModule();
  struct TClass {
    const char* Name;
    WNDPROC Proc;
    HBRUSH Background;
  };
  // The forms paint their own background colour (WM_ERASEBKGND).
  const TClass classes[] = {{TWin32Forms::kMainClass, FormProc, nullptr},
                            {TWin32Forms::kFFiltriClass, FormProc, nullptr},
                            {TWin32Forms::kAboutClass, FormProc, nullptr},
                            {kPanelClass, PanelProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)},
                            {TWin32Forms::kHintClass, HintProc, reinterpret_cast<HBRUSH>(COLOR_INFOBK + 1)}};
  for (const TClass& c : classes) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = c.Proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = c.Background;
    wc.lpszClassName = c.Name;
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      throw std::runtime_error(std::string("Cannot register the window class ") + c.Name);
  }
}

void UnregisterClasses() {
  if (--classUsers > 0) return;
  HINSTANCE module = ThisModule();
  for (const char* name : {TWin32Forms::kMainClass, TWin32Forms::kFFiltriClass, TWin32Forms::kAboutClass,
                           kPanelClass, TWin32Forms::kHintClass})
    UnregisterClassA(name, module);
}

TWin32Form::~TWin32Form() {
  Destroy();
}

void TWin32Form::Show() {
  if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOW);
  BringToFront();  // each time a form is shown it comes up in front
}

void TWin32Form::Hide() {
  if (inModal_ && modalResult_ == kMrNone) EndModal(kMrCancel);
  ShowWindow(window_, SW_HIDE);
}

void TWin32Form::BringToFront() {
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetForegroundWindow(window_);
  SetActiveWindow(window_);
}

int TWin32Form::ShowModal() {
  if (inModal_) return kMrCancel;
  HWND owner = GetWindow(window_, GW_OWNER);
  const bool reenableOwner = owner && IsWindowEnabled(owner);
  modalResult_ = kMrNone;
  inModal_ = true;
  if (owner) EnableWindow(owner, FALSE);
  Show();
  FocusFirst();
  MSG msg;
  while (modalResult_ == kMrNone) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the thread's loop must see it too
      modalResult_ = kMrCancel;
      break;
    }
    if (got < 0) {
      modalResult_ = kMrCancel;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  inModal_ = false;
  // The owner first, so that hiding the form gives it the activation back.
  if (owner && reenableOwner) EnableWindow(owner, TRUE);
  if (IsWindow(window_)) platform::ActivateOwnerBeforeHiding(window_);
  if (IsWindow(window_)) ShowWindow(window_, SW_HIDE);
  return modalResult_;
}

LRESULT TWin32Form::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (Extra(message, wParam, lParam)) return 0;
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, background_);
      return 1;
    }
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // The design gives the list and the memo the form's own colour, and black text.
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, ColourRef(design::kBlack));
      SetBkColor(dc, backgroundColor_);
      return reinterpret_cast<LRESULT>(background_);
    }
    case WM_GETMINMAXINFO:
      if (design_ && design_->MinimumWidth > 0) {
        const RECT frame =
            FrameFor(S(design_->MinimumWidth), S(design_->MinimumHeight), style_, exStyle_, dpi_);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
      }
      break;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (DrawItem(*item)) return TRUE;
      for (const TBitBtn& button : buttons_) {
        if (button.Window == item->hwndItem) {
          DrawBitBtn(*item, button, fonts_->Get(button.Face), dpi_, button.IsDefault && !FocusedButton());
          return TRUE;
        }
      }
      break;
    }
    case DM_GETDEFID: {
      // Enter presses the focused button, otherwise the form's default button if it has one.
      HWND focused = FocusedButton();
      int id = focused ? GetDlgCtrlID(focused) : DefaultId();
      return id ? MAKELRESULT(id, DC_HASDEFID) : 0;
    }
    case WM_COMMAND:
      if (lParam == 0 || HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == LBN_DBLCLK ||
          HIWORD(wParam) == LBN_SELCHANGE) {
        int id = LOWORD(wParam);
        // Esc presses the cancel button; a form without one ignores it.
        if (id == IDCANCEL) id = design_ && design_->CancelButton ? IdOf(design_->CancelButton) : 0;
        if (id) Command(id, HIWORD(wParam));
        RedrawButtons();
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(window_, focus)) lastFocus_ = focus;
      } else {
        if (lastFocus_ && IsWindow(lastFocus_) && IsWindowVisible(lastFocus_))
          SetFocus(lastFocus_);
        else
          FocusFirst();
        return 0;
      }
      break;
    case kDialogKey: {
      std::unique_ptr<MSG> key(reinterpret_cast<MSG*>(lParam));
      DialogKey(window_, *key);
      return 0;
    }
    case WM_CLOSE:
      Close();
      return 0;
    case WM_SIZE: {
      const bool minimised = wParam == SIZE_MINIMIZED;
      if (!minimised) Layout();
      if (minimised != minimised_) {
        minimised_ = minimised;
        WindowStateChanged();
      }
      return 0;
    }
    case kWmDpiChanged: {
      // Moved to a monitor of another dpi (a per-monitor aware thread): the fonts and every
      // figure follow, in the place the system suggests.
      SetDpi(LOWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      if (suggested)
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(window_, message, wParam, lParam);
}

void TWin32Form::Destroy() {
  if (!window_) return;
  UnhookWindow(window_);
  HWND window = window_;
  window_ = nullptr;
  MSG key;
  while (PeekMessageA(&key, window, kDialogKey, kDialogKey, PM_REMOVE))
    delete reinterpret_cast<MSG*>(key.lParam);
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
  placed_.clear();
  for (TBitBtn& button : buttons_)
    if (button.Glyph.Bitmap) DeleteObject(button.Glyph.Bitmap);
  buttons_.clear();
  if (ownsBackground_ && background_) DeleteObject(background_);
  background_ = nullptr;
}

void TWin32Form::EndModal(int result) {
  modalResult_ = result;
  HWND owner = GetWindow(window_, GW_OWNER);
  if (owner) EnableWindow(owner, TRUE);
  platform::ActivateOwnerBeforeHiding(window_);
  ShowWindow(window_, SW_HIDE);
  PostMessageA(window_, WM_NULL, 0, 0);  // wakes the modal loop
}

HWND TWin32Form::FocusedButton() const {
  HWND focus = GetFocus();
  for (const TBitBtn& button : buttons_)
    if (button.Window == focus) return focus;
  HWND def = DefaultId() ? GetDlgItem(window_, DefaultId()) : nullptr;
  if (def && def == focus) return focus;
  return nullptr;
}

void TWin32Form::FocusFirst() {
  HWND first = GetNextDlgTabItem(window_, nullptr, FALSE);
  if (first) SetFocus(first);
}

void TWin32Form::RedrawButtons() {
  for (const TBitBtn& button : buttons_) InvalidateRect(button.Window, nullptr, FALSE);
}

}  // namespace pv::ui::win32
