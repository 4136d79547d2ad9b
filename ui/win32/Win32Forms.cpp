#include "ui/win32/Win32Forms.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32WindowThread.h"
#include "ui/AboutBox.h"
#include "ui/FFiltri.h"
#include "ui/Main.h"
// Last, so that its macros cannot rename anything declared in our headers.
#include "platform/win32/WinHeaders.h"

namespace pv::ui {

namespace {
using platform::ThisModule;

constexpr COLORREF kCream = RGB(255, 251, 240);
constexpr COLORREF kGlyphTransparent = RGB(255, 0, 255);
constexpr int kGlyphSize = 16;
constexpr int kAboutPictureSize = 65;
constexpr const char* kPanelClass = "TPanel";

constexpr UINT kWmDpiChanged = 0x02E0;  // WM_DPICHANGED

// The screen's pixels per inch as this thread sees them: what the system scales for a thread
// that is not aware of it, the real figure for one that is.
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// A user32 function of newer Windows, when this one has it.
template <typename Fn>
Fn User32(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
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

// The faces of the forms: 8 point, height -11 at 96 pixels per inch.
enum class TFace { Sans, SansBold, Tahoma };

HFONT MakeFont(TFace face, int dpi) {
  const int height = -MulDiv(8, dpi, 72);
  return CreateFontA(height, 0, 0, 0, face == TFace::SansBold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face == TFace::Tahoma ? "Tahoma" : "MS Sans Serif");
}

// The fonts of one form, made for its dpi.
class TFonts {
 public:
  explicit TFonts(int dpi) {
    for (TFace face : {TFace::Sans, TFace::SansBold, TFace::Tahoma})
      fonts_[static_cast<int>(face)] = MakeFont(face, dpi);
  }
  ~TFonts() {
    for (HFONT font : fonts_)
      if (font) DeleteObject(font);
  }
  TFonts(const TFonts&) = delete;
  TFonts& operator=(const TFonts&) = delete;
  HFONT Get(TFace face) const { return fonts_[static_cast<int>(face)]; }

 private:
  HFONT fonts_[3] = {};
};

// GDI objects owned for the forms' lifetime.
struct TGdi {
  HBRUSH Cream = CreateSolidBrush(kCream);
  TGdi() = default;
  TGdi(const TGdi&) = delete;
  TGdi& operator=(const TGdi&) = delete;
  ~TGdi() {
    if (Cream) DeleteObject(Cream);
  }
};

// ---- Pictures -------------------------------------------------------------------------------

// A top-down 24-bit DIB section filled with `background`, with a memory DC to draw on.
class TCanvas {
 public:
  TCanvas(int width, int height, COLORREF background) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    if (!dc_ || !bitmap_) throw std::runtime_error("Cannot create a bitmap");
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    HBRUSH fill = CreateSolidBrush(background);
    FillRect(dc_, &all, fill);
    DeleteObject(fill);
  }
  ~TCanvas() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    if (bitmap_) DeleteObject(bitmap_);
  }
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  HDC Dc() const { return dc_; }
  // The pixels as COLORREF values; GdiFlush() first.
  COLORREF Pixel(int x, int y) const {
    uint32_t bgrx = bits_[y * width_ + x];
    return RGB((bgrx >> 16) & 0xFF, (bgrx >> 8) & 0xFF, bgrx & 0xFF);
  }
  void SetPixel(int x, int y, COLORREF c) {
    bits_[y * width_ + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
  // Hands the bitmap over to the caller.
  HBITMAP Release() {
    GdiFlush();
    SelectObject(dc_, old_);
    HBITMAP bitmap = bitmap_;
    bitmap_ = nullptr;
    return bitmap;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

void Line(HDC dc, COLORREF color, int width, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, width, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Shape(HDC dc, COLORREF outline, COLORREF fill, const std::vector<POINT>& points) {
  HPEN pen = CreatePen(PS_SOLID, 1, outline);
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  Polygon(dc, points.data(), static_cast<int>(points.size()));
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void Box(HDC dc, COLORREF outline, COLORREF fill, int left, int top, int right, int bottom, bool round) {
  HPEN pen = CreatePen(PS_SOLID, 1, outline);
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  if (round)
    Ellipse(dc, left, top, right, bottom);
  else
    Rectangle(dc, left, top, right, bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

enum class TGlyph { Add, Filter, Remove, Close, Save };

// A button's two-image glyph, 32 x 16: the normal image, then the disabled one (its shape
// embossed in the button shadow and highlight colours). Magenta is transparent.
struct TGlyphImage {
  HBITMAP Bitmap = nullptr;
  int InkLeft = 0;  // the columns the picture uses
  int InkWidth = kGlyphSize;
};

TGlyphImage MakeGlyph(TGlyph kind) {
  TCanvas canvas(2 * kGlyphSize, kGlyphSize, kGlyphTransparent);
  HDC dc = canvas.Dc();
  switch (kind) {
    case TGlyph::Add:
      Line(dc, RGB(0, 128, 0), 3, 8, 3, 8, 13);
      Line(dc, RGB(0, 128, 0), 3, 3, 8, 13, 8);
      break;
    case TGlyph::Remove:
      Line(dc, RGB(192, 0, 0), 3, 3, 8, 13, 8);
      break;
    case TGlyph::Close:
      Line(dc, RGB(96, 96, 96), 2, 4, 4, 12, 12);
      Line(dc, RGB(96, 96, 96), 2, 12, 4, 4, 12);
      break;
    case TGlyph::Filter:
      Shape(dc, RGB(40, 70, 140), RGB(90, 130, 210), {{2, 3}, {14, 3}, {9, 8}, {9, 14}, {6, 12}, {6, 8}});
      break;
    case TGlyph::Save:
      Box(dc, RGB(40, 70, 140), RGB(90, 130, 210), 2, 2, 14, 14, false);
      Box(dc, RGB(40, 70, 140), RGB(255, 255, 255), 5, 2, 11, 7, false);
      break;
  }
  GdiFlush();
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  std::vector<bool> ink(kGlyphSize * kGlyphSize);
  for (int y = 0; y < kGlyphSize; ++y)
    for (int x = 0; x < kGlyphSize; ++x) ink[y * kGlyphSize + x] = canvas.Pixel(x, y) != kGlyphTransparent;
  for (int y = 0; y < kGlyphSize; ++y) {
    for (int x = 0; x < kGlyphSize; ++x) {
      if (!ink[y * kGlyphSize + x]) continue;
      if (x + 1 < kGlyphSize && y + 1 < kGlyphSize && !ink[(y + 1) * kGlyphSize + x + 1])
        canvas.SetPixel(kGlyphSize + x + 1, y + 1, highlight);
      canvas.SetPixel(kGlyphSize + x, y, shadow);
    }
  }
  TGlyphImage image;
  int left = kGlyphSize, right = -1;
  for (int y = 0; y < kGlyphSize; ++y)
    for (int x = 0; x < kGlyphSize; ++x)
      if (ink[y * kGlyphSize + x]) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  if (right >= left) {
    image.InkLeft = left;
    image.InkWidth = right - left + 1;
  }
  image.Bitmap = canvas.Release();
  return image;
}

// The About box's picture: an eye over a page, on the button-face colour, drawn at 65 pixels
// and scaled to `size`.
HBITMAP MakeAboutPicture(int size) {
  TCanvas canvas(kAboutPictureSize, kAboutPictureSize, GetSysColor(COLOR_BTNFACE));
  HDC dc = canvas.Dc();
  Box(dc, RGB(120, 120, 120), RGB(255, 255, 255), 12, 6, 53, 59, false);
  for (int y = 44; y <= 52; y += 4) Line(dc, RGB(190, 190, 190), 2, 18, y, 47, y);
  std::vector<POINT> eye;
  for (int i = 0; i <= 16; ++i) {  // two arcs of a parabola, the upper and the lower lid
    double t = i / 16.0;
    eye.push_back({14 + static_cast<LONG>(37 * t), 26 - static_cast<LONG>(36 * t * (1 - t))});
  }
  for (int i = 15; i > 0; --i) {
    double t = i / 16.0;
    eye.push_back({14 + static_cast<LONG>(37 * t), 26 + static_cast<LONG>(36 * t * (1 - t))});
  }
  Shape(dc, RGB(40, 70, 140), RGB(230, 238, 250), eye);
  Box(dc, RGB(40, 70, 140), RGB(90, 130, 210), 26, 20, 40, 34, true);
  Box(dc, RGB(20, 30, 60), RGB(20, 30, 60), 30, 24, 36, 30, true);
  if (size == kAboutPictureSize) return canvas.Release();
  GdiFlush();
  TCanvas scaled(size, size, GetSysColor(COLOR_BTNFACE));
  SetStretchBltMode(scaled.Dc(), HALFTONE);
  StretchBlt(scaled.Dc(), 0, 0, size, size, canvas.Dc(), 0, 0, kAboutPictureSize, kAboutPictureSize, SRCCOPY);
  return scaled.Release();
}

// ---- The keyboard ---------------------------------------------------------------------------

// The top-level windows whose keys the hook hands to IsDialogMessage, in the thread that made
// them. One set of forms per thread is all the plug-in has.
struct THook {
  HHOOK Handle = nullptr;
  std::vector<HWND> Windows;
};
THook* hook = nullptr;

bool IsOurs(HWND root) {
  return hook && std::find(hook->Windows.begin(), hook->Windows.end(), root) != hook->Windows.end();
}

// A key of one of our windows, handed from the hook to the form's window procedure.
constexpr UINT kDialogKey = WM_APP + 0x20;
// The mouse moved over, or left, a list box of one of our windows: wParam the message,
// lParam its point; told to the form, the message itself goes on to the list box.
constexpr UINT kListMouse = WM_APP + 0x21;

bool IsListBox(HWND window) {
  char name[16] = {};
  return GetClassNameA(window, name, sizeof name) > 0 && lstrcmpiA(name, "LISTBOX") == 0;
}

// The host's message loop does not call IsDialogMessage: the keys of our windows get to it
// through the hook. The hook only takes them out of the loop and posts them on to the form,
// so that a handler the key runs, and any modal loop it opens, runs from the form's window
// procedure and not inside a hook procedure.
LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  HHOOK self = hook ? hook->Handle : nullptr;
  if (code == HC_ACTION && wParam == PM_REMOVE) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if ((msg->message == WM_MOUSEMOVE || msg->message == WM_MOUSELEAVE) && msg->hwnd &&
        IsListBox(msg->hwnd)) {
      HWND root = GetAncestor(msg->hwnd, GA_ROOT);
      if (IsOurs(root)) PostMessageA(root, kListMouse, msg->message, msg->lParam);
    }
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && msg->hwnd) {
      HWND root = GetAncestor(msg->hwnd, GA_ROOT);
      if (IsOurs(root) && IsWindowEnabled(root)) {
        auto* key = new MSG(*msg);
        if (PostMessageA(root, kDialogKey, 0, reinterpret_cast<LPARAM>(key))) {
          msg->message = WM_NULL;
          msg->wParam = 0;
          msg->lParam = 0;
        } else {
          delete key;
        }
      }
    }
  }
  return CallNextHookEx(self, code, wParam, lParam);
}

// A key in the form `root`, from its window procedure. Esc and Tab are done directly, since a
// multi-line edit would otherwise take them as text; IsDialogMessage does the rest (Enter,
// mnemonics) and dispatches what it does not use.
void DialogKey(HWND root, MSG msg) {
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
    SendMessageA(root, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  } else if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0 &&
             GetKeyState(VK_MENU) >= 0) {
    HWND next = GetNextDlgTabItem(root, GetFocus(), GetKeyState(VK_SHIFT) < 0);
    if (next) SetFocus(next);
  } else if (msg.message == WM_CHAR && (msg.wParam == '\t' || msg.wParam == 27)) {
    // left over from a key done above
  } else if (!IsDialogMessageA(root, &msg)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void HookWindow(HWND window) {
  if (!hook) {
    hook = new THook;
    hook->Handle = SetWindowsHookExA(WH_GETMESSAGE, GetMessageHook, nullptr, GetCurrentThreadId());
  }
  hook->Windows.push_back(window);
}

void UnhookWindow(HWND window) {
  if (!hook) return;
  auto& windows = hook->Windows;
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
  if (windows.empty()) {
    if (hook->Handle) UnhookWindowsHookEx(hook->Handle);
    delete hook;
    hook = nullptr;
  }
}

// ---- Window classes -------------------------------------------------------------------------

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK HintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The classes exist while a set of forms does (the module may be unloaded and loaded again).
int classUsers = 0;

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

// ---- Controls -------------------------------------------------------------------------------

HWND Control(HWND parent, const char* cls, const char* text, DWORD style, DWORD exStyle, int id) {
  HWND control = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(), nullptr);
  if (!control) throw std::runtime_error(std::string("Cannot create the control ") + text);
  return control;
}

// A bitmap button: our own painting (WM_DRAWITEM) of its glyph and caption.
struct TBitBtn {
  HWND Window = nullptr;
  TGlyphImage Glyph;
  TFace Face = TFace::Sans;
  bool IsDefault = false;  // the form's default button (Enter presses it)
};

// The size of a label's text, as a label with AutoSize has it.
SIZE TextSize(HWND label, HFONT font) {
  char text[256] = {};
  const int length = GetWindowTextA(label, text, sizeof text);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text, length, &size);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return size;
}

// A button painted at `dpi`: its glyph box, margins and gaps scale as its font does.
void DrawBitBtn(const DRAWITEMSTRUCT& item, const TBitBtn& button, HFONT font, int dpi, bool showsDefault) {
  auto scale = [dpi](int v) { return MulDiv(v, dpi, 96); };
  const int glyphBox = scale(kGlyphSize);
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  const bool pressed = item.itemState & ODS_SELECTED;
  const bool focused = item.itemState & ODS_FOCUS;
  const bool disabled = item.itemState & ODS_DISABLED;
  if (showsDefault || focused) {
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&rect, -1, -1);
  }
  DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));

  char caption[64] = {};
  GetWindowTextA(item.hwndItem, caption, sizeof(caption));
  HGDIOBJ oldFont = SelectObject(dc, font);
  RECT textSize{0, 0, 0, 0};
  DrawTextA(dc, caption, -1, &textSize, DT_SINGLELINE | DT_CALCRECT);
  // Glyph and caption centred together; where the font in use makes the caption too wide for
  // that, the glyph's empty columns and most of the gap go rather than the caption's end.
  const int textWidth = textSize.right - textSize.left;
  const int room = (item.rcItem.right - item.rcItem.left) - scale(6);
  const bool roomy = glyphBox + scale(4) + textWidth <= room;
  const int glyphLeft = roomy ? 0 : button.Glyph.InkLeft;
  const int glyphColumns = roomy ? kGlyphSize : button.Glyph.InkWidth;
  const int glyphWidth = roomy ? glyphBox : scale(button.Glyph.InkWidth);
  const int spacing = roomy ? scale(4) : scale(2);
  const int contentWidth = glyphWidth + spacing + textWidth;
  int x = roomy ? static_cast<int>(item.rcItem.left + item.rcItem.right - contentWidth) / 2
                : static_cast<int>(item.rcItem.left) + scale(3);
  int y = (item.rcItem.top + item.rcItem.bottom) / 2;
  if (pressed) {
    ++x;
    ++y;
  }

  HDC glyphDc = CreateCompatibleDC(dc);
  HGDIOBJ oldGlyph = SelectObject(glyphDc, button.Glyph.Bitmap);
  TransparentBlt(dc, x, y - glyphBox / 2, glyphWidth, glyphBox, glyphDc,
                 (disabled ? kGlyphSize : 0) + glyphLeft, 0, glyphColumns, kGlyphSize, kGlyphTransparent);
  SelectObject(glyphDc, oldGlyph);
  DeleteDC(glyphDc);

  RECT textRect{x + glyphWidth + spacing, y - (textSize.bottom - textSize.top) / 2,
                roomy ? x + contentWidth + 1 : static_cast<int>(item.rcItem.right) - scale(2),
                y + (textSize.bottom - textSize.top + 1) / 2};
  SetBkMode(dc, TRANSPARENT);
  UINT format = DT_SINGLELINE | DT_LEFT | DT_TOP | ((item.itemState & ODS_NOACCEL) ? DT_HIDEPREFIX : 0);
  if (disabled) {
    OffsetRect(&textRect, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextA(dc, caption, -1, &textRect, format);
    OffsetRect(&textRect, -1, -1);
    SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  }
  DrawTextA(dc, caption, -1, &textRect, format);
  SelectObject(dc, oldFont);

  if (focused && !(item.itemState & ODS_NOFOCUSRECT)) {
    RECT focus = rect;
    InflateRect(&focus, -scale(3), -scale(3));
    DrawFocusRect(dc, &focus);
  }
}

// ---- Forms ----------------------------------------------------------------------------------

// The window side shared by the three forms.
class TWin32Form : public TFormView {
 public:
  virtual ~TWin32Form() { Destroy(); }

  HWND Window() const { return window_; }

  void Show() override {
    if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOW);
    BringToFront();  // each time a form is shown it comes up in front
  }
  void Hide() override {
    if (inModal_ && modalResult_ == kMrNone) EndModal(kMrCancel);
    ShowWindow(window_, SW_HIDE);
  }
  bool Visible() const override { return IsWindowVisible(window_) != FALSE; }
  bool Minimised() const override { return IsIconic(window_) != FALSE; }
  void BringToFront() override {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetForegroundWindow(window_);
    SetActiveWindow(window_);
  }
  // The owner is disabled while our own loop runs; it ends when the form is closed.
  int ShowModal() override {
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
    if (IsWindow(window_)) ShowWindow(window_, SW_HIDE);
    return modalResult_;
  }
  bool InModal() const { return inModal_; }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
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
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, backgroundColor_);
        return reinterpret_cast<LRESULT>(background_);
      }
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
          Command(LOWORD(wParam), HIWORD(wParam));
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

 protected:
  // The window, centred on the screen with the given client size (in pixels at 96 dpi, scaled
  // to the form's dpi); not shown.
  void Create(const char* cls, const char* caption, DWORD style, HWND owner, int clientWidth,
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

  // A figure of the forms' design (pixels at 96 dpi) at the form's dpi, rounded as the
  // system's dialogs round theirs.
  int S(int pixels) const { return MulDiv(pixels, dpi_, 96); }
  int Dpi() const { return dpi_; }
  HFONT Font(TFace face) const { return fonts_->Get(face); }

  // Which sides of the form a control follows when the form is resized.
  static constexpr int kLeft = 1, kTop = 2, kRight = 4, kBottom = 8;

  // A control of `parent` (the form or a panel of it) at a place of the design; a label with
  // no size is sized to its text, and one that comes `after` another caption moves right
  // where that caption, in the font in use, would otherwise run into it.
  HWND AddControl(HWND parent, const char* cls, const char* text, DWORD style, DWORD exStyle, int id, int x,
                  int y, int width, int height, TFace face, int anchors = kLeft | kTop,
                  HWND after = nullptr) {
    HWND control = Control(parent, cls, text, style, exStyle, id);
    placed_.push_back({control, x, y, width, height, face, anchors, after});
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(face)), FALSE);
    Layout();
    return control;
  }

  // Every control at its place for the form's dpi and its client size.
  void Layout() {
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

  // The form's dpi changed: new fonts for every control, then the form's own figures.
  void SetDpi(int dpi) {
    if (dpi <= 0 || dpi == dpi_) return;
    dpi_ = dpi;
    auto fonts = std::make_unique<TFonts>(dpi_);
    for (const TPlaced& p : placed_)
      SendMessageA(p.Window, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->Get(p.Face)), TRUE);
    fonts_ = std::move(fonts);  // the old ones are no longer selected anywhere
    DpiChanged();
    for (const TBitBtn& button : buttons_) InvalidateRect(button.Window, nullptr, FALSE);
  }

  void Destroy() {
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
  }

  HWND AddBitBtn(int id, const char* caption, TGlyph glyph, int x, int y, int width, int height, TFace face,
                 bool isDefault = false, int anchors = kLeft | kTop) {
    TBitBtn button;
    button.Window = AddControl(window_, "BUTTON", caption, WS_TABSTOP | BS_OWNERDRAW, 0, id, x, y, width,
                               height, face, anchors);
    button.Glyph = MakeGlyph(glyph);
    button.Face = face;
    button.IsDefault = isDefault;
    buttons_.push_back(button);
    return button.Window;
  }

  void EndModal(int result) {
    modalResult_ = result;
    HWND owner = GetWindow(window_, GW_OWNER);
    if (owner) EnableWindow(owner, TRUE);
    ShowWindow(window_, SW_HIDE);
    PostMessageA(window_, WM_NULL, 0, 0);  // wakes the modal loop
  }

  virtual void Command(int id, int notification) = 0;
  // An owner-drawn control other than a bitmap button; true when drawn.
  virtual bool DrawItem(const DRAWITEMSTRUCT&) { return false; }
  // A message the form takes before the common ones; true when it took it.
  virtual bool Extra(UINT, WPARAM, LPARAM) { return false; }
  virtual void Close() { Hide(); }
  // After a layout, and after a change of dpi: what a form scales beyond its controls' places.
  virtual void Scaled() {}
  virtual void DpiChanged() {}
  virtual void WindowStateChanged() {}
  virtual int DefaultId() const { return 0; }

  HWND window_ = nullptr;

 private:
  HWND FocusedButton() const {
    HWND focus = GetFocus();
    for (const TBitBtn& button : buttons_)
      if (button.Window == focus) return focus;
    HWND def = DefaultId() ? GetDlgItem(window_, DefaultId()) : nullptr;
    if (def && def == focus) return focus;
    return nullptr;
  }
  void FocusFirst() {
    HWND first = GetNextDlgTabItem(window_, nullptr, FALSE);
    if (first) SetFocus(first);
  }
  // The default frame follows the focus.
  void RedrawButtons() {
    for (const TBitBtn& button : buttons_) InvalidateRect(button.Window, nullptr, FALSE);
  }

  struct TPlaced {
    HWND Window;
    int X, Y, Width, Height;  // of the design, at 96 dpi
    TFace Face;
    int Anchors;
    HWND After;
  };

  HBRUSH background_ = nullptr;
  COLORREF backgroundColor_ = 0;
  int dpi_ = 96;
  std::unique_ptr<TFonts> fonts_;
  DWORD style_ = 0;
  DWORD exStyle_ = 0;
  int baseWidth_ = 0;
  int baseHeight_ = 0;
  std::vector<TPlaced> placed_;
  std::vector<TBitBtn> buttons_;
  HWND lastFocus_ = nullptr;
  bool minimised_ = false;
  bool inModal_ = false;
  int modalResult_ = kMrNone;
};

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TWin32Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!form || form->Window() != window) return DefWindowProcA(window, message, wParam, lParam);
  return form->Handle(message, wParam, lParam);
}

// A panel with a raised outer and a lowered inner bevel, in the button-face colour.
LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT rect;
      GetClientRect(window, &rect);
      DrawEdge(dc, &rect, BDR_RAISEDOUTER, BF_RECT);
      InflateRect(&rect, -1, -1);
      DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The hint: its window text in the tooltip colours, with the font kept in its user data.
LRESULT CALLBACK HintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT rect;
      GetClientRect(window, &rect);
      FillRect(dc, &rect, GetSysColorBrush(COLOR_INFOBK));
      char text[4096] = {};
      GetWindowTextA(window, text, sizeof text);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrA(window, GWLP_USERDATA)));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
      InflateRect(&rect, -3, -2);
      DrawTextA(dc, text, -1, &rect, DT_LEFT | DT_NOPREFIX);
      SelectObject(dc, old);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The list box's own procedure, shared by every list box of the class.
WNDPROC listBoxProc = nullptr;

// A double click beside the items of the management window's list reaches neither the list nor
// the form: it opens nothing. (The list would report it as one on its selected item.)
LRESULT CALLBACK UrlListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDBLCLK) {
    const LRESULT hit = CallWindowProcA(listBoxProc, window, LB_ITEMFROMPOINT, 0, lParam);
    if (HIWORD(hit) != 0) return 0;
  }
  return CallWindowProcA(listBoxProc, window, message, wParam, lParam);
}

class TWin32Main : public TWin32Form, public TListBoxView {
 public:
  explicit TWin32Main(const TGdi& gdi) {
    Create(TWin32Forms::kMainClass, "Gestione Pagine", WS_THICKFRAME, nullptr, 523, 164, gdi.Cream, kCream);
    // Created in tab order: "&Aggiungi" 0 to "&Chiudi" 3, the list 4. The buttons follow the
    // top and the right side, the list all four.
    const int buttons = kTop | kRight;
    AddBitBtn(TWin32Forms::kIdAggiungi, "&Aggiungi", TGlyph::Add, 437, 15, 79, 25, TFace::Sans, false,
              buttons);
    AddBitBtn(TWin32Forms::kIdFiltri, "&Filtri Parole", TGlyph::Filter, 437, 51, 79, 25, TFace::Sans, false,
              buttons);
    AddBitBtn(TWin32Forms::kIdRimuovi, "&Rimuovi", TGlyph::Remove, 436, 82, 79, 25, TFace::Sans, false,
              buttons);
    AddBitBtn(TWin32Forms::kIdChiudi, "&Chiudi", TGlyph::Close, 437, 123, 79, 25, TFace::Sans, false,
              buttons);
    // Drawn by us, for the mark of a failing page; the strings stay the list box's own.
    urllist_ = AddControl(
        window_, "LISTBOX", "",
        WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS | LBS_OWNERDRAWFIXED, 0,
        TWin32Forms::kIdurllist, 8, 2, 419, 158, TFace::Sans, kLeft | kTop | kRight | kBottom);
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(urllist_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UrlListProc)));
    if (!listBoxProc) listBoxProc = previous;
    cream_ = gdi.Cream;
    hint_ = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, TWin32Forms::kHintClass, "",
                            WS_POPUP | WS_BORDER, 0, 0, 10, 10, window_, nullptr, ThisModule(), nullptr);
    DpiChanged();
  }
  ~TWin32Main() override {
    if (hint_) DestroyWindow(hint_);
  }

  void Hide() override {
    HideHint();
    TWin32Form::Hide();
  }

  void Bind(TMain* main) { main_ = main; }

  // TListBoxView
  void Clear() override {
    SendMessageA(urllist_, LB_RESETCONTENT, 0, 0);
    outcomes_.clear();
    HideHint();
  }
  void Add(const std::string& line) override {
    SendMessageA(urllist_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    outcomes_.emplace_back();
  }
  void SetItemOutcome(int index, bool failing, const std::string& hint) override {
    if (index < 0 || static_cast<std::size_t>(index) >= outcomes_.size()) return;
    outcomes_[static_cast<std::size_t>(index)] = {failing, hint};
    RECT item;
    if (SendMessageA(urllist_, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)) != LB_ERR)
      InvalidateRect(urllist_, &item, FALSE);
    if (index == hinted_) ShowHint(index, hintAt_);
  }
  // For the tests: whether item `index` carries the mark, and the hint window when shown.
  bool ItemMarked(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < outcomes_.size() &&
           outcomes_[static_cast<std::size_t>(index)].Failing;
  }
  HWND HintWindow() const { return hint_ && IsWindowVisible(hint_) ? hint_ : nullptr; }
  int Count() const override { return static_cast<int>(SendMessageA(urllist_, LB_GETCOUNT, 0, 0)); }
  int ItemIndex() const override {
    LRESULT index = SendMessageA(urllist_, LB_GETCURSEL, 0, 0);
    return index == LB_ERR ? -1 : static_cast<int>(index);
  }
  void SetItemIndex(int index) override {
    SendMessageA(urllist_, LB_SETCURSEL, index >= 0 && index < Count() ? index : -1, 0);
  }

 protected:
  void Command(int id, int notification) override {
    if (!main_) return;
    switch (id) {
      case TWin32Forms::kIdAggiungi:
        main_->AggiungiClick();
        break;
      case TWin32Forms::kIdFiltri:
        main_->FiltriClick();
        break;
      case TWin32Forms::kIdRimuovi:
        main_->BitBtn1Click();
        break;
      case TWin32Forms::kIdChiudi:
      case IDCANCEL:  // Esc presses "&Chiudi", the cancel button
        main_->BitBtn2Click();
        break;
      case TWin32Forms::kIdurllist:
        if (notification == LBN_DBLCLK) main_->urllistDblClick();
        // The selected page's hint, below its item, when the keyboard moved the selection.
        if (notification == LBN_SELCHANGE && GetFocus() == urllist_ && hovered_ < 0) {
          const int index = ItemIndex();
          RECT item;
          if (index >= 0 &&
              SendMessageA(urllist_, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)) != LB_ERR) {
            POINT at{item.left + 16, item.bottom + 2};
            ClientToScreen(urllist_, &at);
            ShowHint(index, at);
          }
        }
        break;
      case IDOK:  // Enter where no button has the focus: on a page of the list it opens it
        if (GetFocus() == urllist_ && ItemIndex() >= 0) main_->urllistDblClick();
        break;
      default:
        break;
    }
  }
  // Closing the window another way does what "&Chiudi" does, so the timer comes back on.
  void Close() override {
    if (main_) main_->BitBtn2Click();
  }
  // Item height 13 at 96 dpi, scaled; never lower than the font's own lines, so that rows do
  // not overlap where a stand-in face is taller than the design's.
  void DpiChanged() override {
    if (!urllist_) return;
    HDC dc = GetDC(urllist_);
    HGDIOBJ old = SelectObject(dc, Font(TFace::Sans));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(urllist_, dc);
    SendMessageA(urllist_, LB_SETITEMHEIGHT, 0, std::max<int>(S(13), tm.tmHeight));
    if (hint_) SetWindowLongPtrA(hint_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Font(TFace::Sans)));
  }

  void WindowStateChanged() override {
    if (main_) main_->FormWindowStateChange();
  }
  bool DrawItem(const DRAWITEMSTRUCT& item) override {
    if (item.hwndItem != urllist_) return false;
    HDC dc = item.hDC;
    RECT rect = item.rcItem;
    if (item.itemID == static_cast<UINT>(-1)) {
      if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
      return true;
    }
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool failing = ItemMarked(static_cast<int>(item.itemID));
    FillRect(dc, &rect, selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : cream_);
    // The mark: a red disc with a white "!"; a page that works keeps the room empty. Its
    // figures are those at 96 dpi, scaled.
    const int mark = S(kMark);
    const int top = rect.top + (rect.bottom - rect.top - mark) / 2;
    if (failing) {
      HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
      HGDIOBJ oldBrush = SelectObject(dc, red);
      HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
      Ellipse(dc, rect.left + S(1), top, rect.left + S(1) + mark + 1, top + mark + 1);
      SelectObject(dc, oldPen);
      SelectObject(dc, oldBrush);
      DeleteObject(red);
      RECT bar{rect.left + S(1) + mark / 2, top + S(2), rect.left + S(1) + mark / 2 + std::max(1, S(1)),
               top + S(7)};
      FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      RECT dot{bar.left, top + S(8), bar.right, top + S(9)};
      FillRect(dc, &dot, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    const LRESULT length = SendMessageA(urllist_, LB_GETTEXTLEN, item.itemID, 0);
    std::string line(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
      std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
      SendMessageA(urllist_, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(buffer.data()));
      line.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    HGDIOBJ oldFont = SelectObject(dc, Font(TFace::Sans));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : failing ? RGB(160, 0, 0) : RGB(0, 0, 0));
    RECT textRect = rect;
    textRect.left += mark + S(4);
    DrawTextA(dc, line.c_str(), static_cast<int>(line.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
    return true;
  }

  // The pointed-at page's hint follows the mouse from item to item, and goes when it leaves.
  bool Extra(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) HideHint();
    if (message != kListMouse) return false;
    if (wParam == WM_MOUSELEAVE) {
      hovered_ = -1;
      HideHint();
      return true;
    }
    const LRESULT hit = SendMessageA(urllist_, LB_ITEMFROMPOINT, 0, lParam);
    const int index = HIWORD(hit) ? -1 : static_cast<int>(LOWORD(hit));
    if (index != hovered_) {
      hovered_ = index;
      if (index < 0) {
        HideHint();
      } else {
        POINT at{static_cast<short>(LOWORD(lParam)) + 12, static_cast<short>(HIWORD(lParam)) + 20};
        ClientToScreen(urllist_, &at);
        ShowHint(index, at);
      }
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, urllist_, 0};
      TrackMouseEvent(&track);
    }
    return true;
  }

 private:
  void ShowHint(int index, POINT at) {
    if (!hint_ || index < 0 || static_cast<std::size_t>(index) >= outcomes_.size()) return;
    const std::string& text = outcomes_[static_cast<std::size_t>(index)].Hint;
    if (text.empty()) {
      HideHint();
      return;
    }
    SetWindowTextA(hint_, text.c_str());
    HDC dc = GetDC(hint_);
    HGDIOBJ old = SelectObject(dc, Font(TFace::Sans));
    RECT size{0, 0, 0, 0};
    DrawTextA(dc, text.c_str(), -1, &size, DT_LEFT | DT_NOPREFIX | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(hint_, dc);
    hinted_ = index;
    hintAt_ = at;
    SetWindowPos(hint_, HWND_TOPMOST, at.x, at.y, size.right + 8, size.bottom + 6,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(hint_, nullptr, TRUE);
  }
  void HideHint() {
    hinted_ = -1;
    if (hint_) ShowWindow(hint_, SW_HIDE);
  }

  struct TOutcome {
    bool Failing = false;
    std::string Hint;
  };
  static constexpr int kMark = 10;
  TMain* main_ = nullptr;
  HWND urllist_ = nullptr;
  HWND hint_ = nullptr;
  HBRUSH cream_ = nullptr;
  std::vector<TOutcome> outcomes_;
  int hovered_ = -1;  // the item under the mouse
  int hinted_ = -1;   // the item whose hint shows
  POINT hintAt_{0, 0};
};

class TWin32FFiltri : public TWin32Form, public TMemoView {
 public:
  TWin32FFiltri(const TGdi& gdi, HWND owner) {
    Create(TWin32Forms::kFFiltriClass, "FFiltri", 0, owner, 301, 225, gdi.Cream, kCream);
    Memo1_ = AddControl(window_, "EDIT", "", WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                        WS_EX_CLIENTEDGE, TWin32Forms::kIdMemo1, 4, 4, 219, 218, TFace::Tahoma);
    SendMessageA(Memo1_, EM_SETLIMITTEXT, 0, 0);
    AddBitBtn(TWin32Forms::kIdSalva, "&Salva", TGlyph::Save, 230, 80, 63, 25, TFace::Tahoma, true);
    AddBitBtn(TWin32Forms::kIdFiltriChiudi, "&Chiudi", TGlyph::Close, 231, 111, 62, 25, TFace::Tahoma);
  }

  void Bind(TFFiltri* filtri) { filtri_ = filtri; }

  // TMemoView: the edit control keeps CR LF between lines, as the file has them.
  std::string Text() const override {
    int length = GetWindowTextLengthA(Memo1_);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    length = GetWindowTextA(Memo1_, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(0, length)));
    return text;
  }
  void SetText(const std::string& text) override { SetWindowTextA(Memo1_, text.c_str()); }

 protected:
  void Command(int id, int) override {
    switch (id) {
      case TWin32Forms::kIdSalva:
        // The modal result first, so that the editor closes even when the save fails.
        EndModal(kMrOk);
        if (filtri_) filtri_->BitBtn1Click();
        break;
      case TWin32Forms::kIdFiltriChiudi:
      case IDCANCEL:
        EndModal(kMrCancel);
        break;
      default:
        break;
    }
  }
  void Close() override { EndModal(kMrCancel); }
  int DefaultId() const override { return TWin32Forms::kIdSalva; }

 private:
  TFFiltri* filtri_ = nullptr;
  HWND Memo1_ = nullptr;
};

class TWin32AboutBox : public TWin32Form {
 public:
  TWin32AboutBox(const TGdi&, HWND owner) {
    Create(TWin32Forms::kAboutClass, "About", WS_THICKFRAME, owner, 298, 168, GetSysColorBrush(COLOR_BTNFACE),
           GetSysColor(COLOR_BTNFACE));
    HWND panel =
        AddControl(window_, kPanelClass, "", 0, 0, TWin32Forms::kIdPanel1, 8, 8, 281, 113, TFace::Sans);
    icon_ = AddControl(panel, "STATIC", "", SS_BITMAP, 0, TWin32Forms::kIdProgramIcon, 8, 8,
                       kAboutPictureSize, kAboutPictureSize, TFace::Sans);
    // A value keeps its place unless the font in use makes its caption wider than the
    // original one; then it moves right just enough to stay readable.
    const DWORD label = SS_LEFT | SS_NOPREFIX;
    HWND productName = AddControl(panel, "STATIC", "Product Name", label, 0, TWin32Forms::kIdProductName, 88,
                                  16, 0, 0, TFace::Sans);
    AddControl(panel, "STATIC", kAboutProductName, label, 0, TWin32Forms::kIdLabel2, 167, 16, 0, 0,
               TFace::SansBold, kLeft | kTop, productName);
    HWND version =
        AddControl(panel, "STATIC", "Version", label, 0, TWin32Forms::kIdVersion, 88, 40, 0, 0, TFace::Sans);
    AddControl(panel, "STATIC", kAboutVersion, label, 0, TWin32Forms::kIdLabel3, 136, 40, 0, 0,
               TFace::SansBold, kLeft | kTop, version);
    HWND credit = AddControl(panel, "STATIC", "Realizzato dal", label, 0, TWin32Forms::kIdLabel1, 8, 80, 0, 0,
                             TFace::Sans);
    AddControl(panel, "STATIC", "gruppo Pagevigil", label, 0, TWin32Forms::kIdLabel4, 80, 80, 0, 0,
               TFace::SansBold, kLeft | kTop, credit);
    AddControl(window_, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, TWin32Forms::kIdOKButton, 111, 132,
               75, 25, TFace::Sans);
    DpiChanged();
  }
  ~TWin32AboutBox() override {
    Destroy();
    if (picture_) DeleteObject(picture_);
  }

  void Bind(TAboutBox* about) { about_ = about; }

 protected:
  // The picture at 65 pixels square at 96 dpi, stretched like the original image.
  void DpiChanged() override {
    if (!icon_) return;
    HBITMAP picture = MakeAboutPicture(S(kAboutPictureSize));
    SendMessageA(icon_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    if (picture_) DeleteObject(picture_);
    picture_ = picture;
  }
  void Command(int id, int) override {
    // Only "OK" (also Enter): the box has no cancel button, so Esc does nothing.
    if (id == TWin32Forms::kIdOKButton && about_) about_->OKButtonClick();
  }
  int DefaultId() const override { return TWin32Forms::kIdOKButton; }

 private:
  TAboutBox* about_ = nullptr;
  HWND icon_ = nullptr;
  HBITMAP picture_ = nullptr;
};

}  // namespace

struct TWin32Forms::TImpl {
  TGdi gdi;
  std::unique_ptr<platform::TWin32WindowThread> windowThread;
  std::unique_ptr<platform::TWin32Dialogs> win32Dialogs;
  std::unique_ptr<TWin32Main> mainWindow;
  std::unique_ptr<TWin32FFiltri> filtriWindow;
  std::unique_ptr<TWin32AboutBox> aboutWindow;
  std::unique_ptr<platform::TWin32Timer> timer;
  std::unique_ptr<TMain> main;
  std::unique_ptr<TFFiltri> filtri;
  std::unique_ptr<TAboutBox> about;
  bool closed = false;
  bool classes = false;
};

TWin32Forms::TWin32Forms(const std::string& dataDir, TWin32FormsOptions options)
    : impl_(std::make_unique<TImpl>()) {
  TImpl& m = *impl_;
  RegisterClasses();
  m.classes = true;
  m.windowThread = std::make_unique<platform::TWin32WindowThread>();

  // The management window and its controls, its timer, then FormCreate.
  m.mainWindow = std::make_unique<TWin32Main>(m.gdi);
  m.win32Dialogs = std::make_unique<platform::TWin32Dialogs>(m.mainWindow->Window());
  platform::TDialogs* dialogs = options.Dialogs ? options.Dialogs : m.win32Dialogs.get();
  m.timer = std::make_unique<platform::TWin32Timer>(m.mainWindow->Window());
  m.timer->SetInterval(15000);
  m.timer->SetEnabled(true);
  TMainViews views;
  views.Form = m.mainWindow.get();
  views.urllist = m.mainWindow.get();
  views.chtim = m.timer.get();
  views.Dialogs = dialogs;
  views.WindowThread = m.windowThread.get();
  views.OpenAddress = std::move(options.OpenAddress);
  m.main = std::make_unique<TMain>(dataDir, std::move(views));
  m.mainWindow->Bind(m.main.get());
  m.main->FormCreate();

  m.filtriWindow = std::make_unique<TWin32FFiltri>(m.gdi, m.mainWindow->Window());
  m.filtri = std::make_unique<TFFiltri>(*m.filtriWindow, *m.filtriWindow, *dialogs);
  m.filtriWindow->Bind(m.filtri.get());

  m.aboutWindow = std::make_unique<TWin32AboutBox>(m.gdi, m.mainWindow->Window());
  m.about = std::make_unique<TAboutBox>(*m.aboutWindow);
  m.aboutWindow->Bind(m.about.get());

  m.main->SetFilterEditor(m.filtri.get());
  m.main->SetAboutBox(m.about.get());
}

TWin32Forms::~TWin32Forms() {
  TImpl& m = *impl_;
  if (m.main) Close();
  if (m.mainWindow) m.mainWindow->Bind(nullptr);
  if (m.filtriWindow) m.filtriWindow->Bind(nullptr);
  if (m.aboutWindow) m.aboutWindow->Bind(nullptr);
  m.filtriWindow.reset();
  m.aboutWindow.reset();
  m.mainWindow.reset();
  m.main.reset();
  m.filtri.reset();
  m.about.reset();
  m.timer.reset();
  m.win32Dialogs.reset();
  m.windowThread.reset();
  if (m.classes) UnregisterClasses();
}

void TWin32Forms::Close() {
  if (impl_->closed) return;
  impl_->closed = true;
  impl_->main->Shutdown();
  impl_->win32Dialogs->CloseAll();
  // Without a window to serve, the hook goes now; the windows stay until destroyed.
  for (HWND window : {MainWindow(), FFiltriWindow(), AboutWindow()})
    if (window) UnhookWindow(window);
}

TMain& TWin32Forms::Main() {
  return *impl_->main;
}
TFFiltri& TWin32Forms::FFiltri() {
  return *impl_->filtri;
}
TAboutBox& TWin32Forms::AboutBox() {
  return *impl_->about;
}
platform::TTimer& TWin32Forms::chtim() {
  return *impl_->timer;
}
platform::TWindowThread& TWin32Forms::WindowThread() {
  return *impl_->windowThread;
}
HWND TWin32Forms::MainWindow() const {
  return impl_->mainWindow ? impl_->mainWindow->Window() : nullptr;
}
HWND TWin32Forms::FFiltriWindow() const {
  return impl_->filtriWindow ? impl_->filtriWindow->Window() : nullptr;
}
HWND TWin32Forms::AboutWindow() const {
  return impl_->aboutWindow ? impl_->aboutWindow->Window() : nullptr;
}

}  // namespace pv::ui
