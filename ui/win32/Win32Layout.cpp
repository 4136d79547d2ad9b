// The forms' sizes for the screen: the dpi a form is made for, its frame and fonts at that
// dpi, and the places of its controls, scaled from the design's and following its sides.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// Last, so that its macros cannot rename anything declared in our headers.
#include "ui/win32/Win32Internal.h"

namespace pv::ui::win32 {

namespace {

// A user32 function of newer Windows, when this one has it.
template <typename Fn>
Fn User32(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

HFONT MakeFont(TFace face, int dpi) {
  const design::TFont font = design::FontOf(face);
  const int height = -MulDiv(design::kFacePoints, dpi, 72);
  return CreateFontA(height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     font.Family);
}

}  // namespace

// The screen's pixels per inch as this thread sees them: what the system scales for a thread
// that is not aware of it, the real figure for one that is.
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The dpi a form is made for: its monitor's when the thread is per-monitor aware (the system
// then leaves the scaling to us and tells us of a move to another monitor with WM_DPICHANGED),
// otherwise the system's.
int WindowDpi(HWND window) {
  using TThreadContext = void*(WINAPI*)();
  using TAwareness = int(WINAPI*)(void*);
  using TForWindow = UINT(WINAPI*)(HWND);
  static const auto threadContext = User32<TThreadContext>("GetThreadDpiAwarenessContext");
  static const auto awareness = User32<TAwareness>("GetAwarenessFromDpiAwarenessContext");
  static const auto forWindow = User32<TForWindow>("GetDpiForWindow");
  constexpr int kPerMonitorAware = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE
  if (threadContext && awareness && forWindow && awareness(threadContext()) == kPerMonitorAware)
    if (const UINT dpi = forWindow(window)) return static_cast<int>(dpi);
  return SystemDpi();
}

// The frame of a window with this client size at `dpi`.
RECT FrameFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
  using TAdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32<TAdjustForDpi>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, clientWidth, clientHeight};
  if (!(adjustForDpi && dpi != SystemDpi() &&
        adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi))))
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return frame;
}

TFonts::TFonts(int dpi) {
  for (TFace face : {TFace::Sans, TFace::SansBold, TFace::Tahoma})
    fonts_[static_cast<int>(face)] = MakeFont(face, dpi);
}

TFonts::~TFonts() {
  for (HFONT font : fonts_)
    if (font) DeleteObject(font);
}

COLORREF ColourRef(design::TColour colour) {
  if (colour.Source == design::TColour::TSource::ButtonFace) return GetSysColor(COLOR_BTNFACE);
  return RGB(colour.R, colour.G, colour.B);
}

void TWin32Form::Create(const design::TForm& form, const char* cls, HWND owner,
                        std::span<const TControlId> ids) {
  design_ = &form;
  ids_ = ids;
  backgroundColor_ = ColourRef(form.Colour);
  ownsBackground_ = form.Colour.Source == design::TColour::TSource::Rgb;
  background_ = ownsBackground_ ? CreateSolidBrush(backgroundColor_) : GetSysColorBrush(COLOR_BTNFACE);
  exStyle_ = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
  style_ = (form.Sizeable ? WS_THICKFRAME : 0) | WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  dpi_ = SystemDpi();
  fonts_ = std::make_unique<TFonts>(dpi_);
  window_ =
      CreateWindowExA(exStyle_, cls, form.Caption, style_, 0, 0, 0, 0, owner, nullptr, ThisModule(), this);
  if (!window_) throw std::runtime_error(std::string("Cannot create the window ") + form.Caption);
  const int dpi = WindowDpi(window_);
  if (dpi != dpi_) {
    dpi_ = dpi;
    fonts_ = std::make_unique<TFonts>(dpi_);
  }
  const RECT frame = FrameFor(S(form.ClientWidth), S(form.ClientHeight), style_, exStyle_, dpi_);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  HookWindow(window_);
  for (const design::TControl& control : form.Controls) Make(control);
}

int TWin32Form::IdOf(const char* name) const {
  for (const TControlId& id : ids_)
    if (std::string_view(id.Name) == name) return id.Id;
  throw std::logic_error(std::string("No identifier for the control ") + name);
}

HWND TWin32Form::Item(const char* name) const {
  for (const TPlaced& p : placed_)
    if (std::string_view(p.Design->Name) == name) return p.Window;
  throw std::logic_error(std::string("No control ") + name);
}

int TWin32Form::DefaultId() const {
  return design_ && design_->DefaultButton ? IdOf(design_->DefaultButton) : 0;
}

void TWin32Form::Make(const design::TControl& control) {
  using design::TKind;
  HWND parent = control.Parent ? Item(control.Parent) : window_;
  const int id = IdOf(control.Name);
  const bool isDefault = design_->DefaultButton && std::string_view(design_->DefaultButton) == control.Name;
  HWND made = nullptr;
  switch (control.Kind) {
    case TKind::BitBtn:
      made = win32::Control(parent, "BUTTON", control.Caption, WS_TABSTOP | BS_OWNERDRAW, 0, id);
      buttons_.push_back({made, MakeGlyph(control.Glyph), control.Face, isDefault});
      break;
    case TKind::Button:
      made = win32::Control(parent, "BUTTON", control.Caption,
                            WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0, id);
      break;
    case TKind::ListBox:
      // Drawn by us, for the mark of a failing page; the strings stay the list box's own.
      made = win32::Control(
          parent, "LISTBOX", "",
          WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS | LBS_OWNERDRAWFIXED,
          0, id);
      break;
    case TKind::Memo:
      made = win32::Control(parent, "EDIT", "", WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                            WS_EX_CLIENTEDGE, id);
      SendMessageA(made, EM_SETLIMITTEXT, 0, 0);
      break;
    case TKind::Panel:
      made = win32::Control(parent, kPanelClass, "", 0, 0, id);
      break;
    case TKind::Picture:
      made = win32::Control(parent, "STATIC", "", SS_BITMAP, 0, id);
      break;
    case TKind::Label:
      made = win32::Control(parent, "STATIC", control.Caption, SS_LEFT | SS_NOPREFIX, 0, id);
      break;
  }
  placed_.push_back({made, &control, control.After ? Item(control.After) : nullptr});
  SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(Font(control.Face)), FALSE);
  Layout();
}

void TWin32Form::Layout() {
  if (!window_ || !design_) return;
  RECT client{};
  GetClientRect(window_, &client);
  const int dx = client.right - S(design_->ClientWidth);
  const int dy = client.bottom - S(design_->ClientHeight);
  for (const TPlaced& p : placed_) {
    const design::TRect designed = p.Design->Place;
    design::TRect place{S(designed.X), S(designed.Y), S(designed.Width), S(designed.Height)};
    if (designed.Width == 0 && designed.Height == 0) {
      const SIZE text = TextSize(p.Window, Font(p.Design->Face));
      place.Width = text.cx;
      place.Height = text.cy;
    }
    if (p.After) {
      RECT r{};
      GetWindowRect(p.After, &r);
      MapWindowPoints(nullptr, GetParent(p.After), reinterpret_cast<POINT*>(&r), 2);
      place.X = design::AfterCaption(place.X, r.right, S(design::kAfterGap));
    }
    if (!p.Design->Parent) place = design::Follow(place, p.Design->Anchors, dx, dy);
    MoveWindow(p.Window, place.X, place.Y, std::max(0, place.Width), std::max(0, place.Height), TRUE);
  }
  Scaled();
}

void TWin32Form::SetDpi(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  dpi_ = dpi;
  auto fonts = std::make_unique<TFonts>(dpi_);
  for (const TPlaced& p : placed_)
    SendMessageA(p.Window, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->Get(p.Design->Face)), TRUE);
  fonts_ = std::move(fonts);  // the old ones are no longer selected anywhere
  DpiChanged();
  for (const TBitBtn& button : buttons_) InvalidateRect(button.Window, nullptr, FALSE);
}

}  // namespace pv::ui::win32
