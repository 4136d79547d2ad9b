// The forms' sizes for the screen: the dpi a form is made for, its frame and fonts at that
// dpi, and the places of its controls, scaled from the design's and following its sides.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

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
  const int height = -MulDiv(8, dpi, 72);
  return CreateFontA(height, 0, 0, 0, face == TFace::SansBold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face == TFace::Tahoma ? "Tahoma" : "MS Sans Serif");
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

void TWin32Form::Create(const char* cls, const char* caption, DWORD style, HWND owner, int clientWidth,
                        int clientHeight, HBRUSH background, COLORREF backgroundColor) {
  background_ = background;
  backgroundColor_ = backgroundColor;
  baseWidth_ = clientWidth;
  baseHeight_ = clientHeight;
  exStyle_ = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
  style_ = style | WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  dpi_ = SystemDpi();
  fonts_ = std::make_unique<TFonts>(dpi_);
  window_ = CreateWindowExA(exStyle_, cls, caption, style_, 0, 0, 0, 0, owner, nullptr, ThisModule(), this);
  if (!window_) throw std::runtime_error(std::string("Cannot create the window ") + caption);
  const int dpi = WindowDpi(window_);
  if (dpi != dpi_) {
    dpi_ = dpi;
    fonts_ = std::make_unique<TFonts>(dpi_);
  }
  const RECT frame = FrameFor(S(clientWidth), S(clientHeight), style_, exStyle_, dpi_);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  HookWindow(window_);
}

HWND TWin32Form::AddControl(HWND parent, const char* cls, const char* text, DWORD style, DWORD exStyle,
                            int id, int x, int y, int width, int height, TFace face, int anchors,
                            HWND after) {
  HWND control = Control(parent, cls, text, style, exStyle, id);
  placed_.push_back({control, x, y, width, height, face, anchors, after});
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(face)), FALSE);
  Layout();
  return control;
}

void TWin32Form::Layout() {
  if (!window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  const int dx = client.right - S(baseWidth_);
  const int dy = client.bottom - S(baseHeight_);
  for (const TPlaced& p : placed_) {
    int x = S(p.X), y = S(p.Y), width = S(p.Width), height = S(p.Height);
    if (p.Width == 0 && p.Height == 0) {
      const SIZE text = TextSize(p.Window, Font(p.Face));
      width = text.cx;
      height = text.cy;
    }
    if (p.After) {
      RECT r{};
      GetWindowRect(p.After, &r);
      MapWindowPoints(nullptr, GetParent(p.After), reinterpret_cast<POINT*>(&r), 2);
      x = std::max(x, static_cast<int>(r.right) + S(5));
    }
    if (GetParent(p.Window) == window_) {
      if (p.Anchors & kRight) (p.Anchors & kLeft ? width : x) += dx;
      if (p.Anchors & kBottom) (p.Anchors & kTop ? height : y) += dy;
    }
    MoveWindow(p.Window, x, y, std::max(0, width), std::max(0, height), TRUE);
  }
  Scaled();
}

void TWin32Form::SetDpi(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  dpi_ = dpi;
  auto fonts = std::make_unique<TFonts>(dpi_);
  for (const TPlaced& p : placed_)
    SendMessageA(p.Window, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->Get(p.Face)), TRUE);
  fonts_ = std::move(fonts);  // the old ones are no longer selected anywhere
  DpiChanged();
  for (const TBitBtn& button : buttons_) InvalidateRect(button.Window, nullptr, FALSE);
}

}  // namespace pv::ui::win32
