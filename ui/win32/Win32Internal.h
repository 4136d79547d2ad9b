// What the sources of ui/win32/ share, for them alone (their callers see Win32Forms.h): the
// pictures, the keyboard hook, the dpi and the fonts, the controls, and the window side of the
// three forms, TWin32Form. Include it last, after our other headers: it brings <windows.h>.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/FormDesign.h"
#include "ui/Views.h"
// Last, so that its macros cannot rename anything declared in our headers.
#include "platform/win32/WinHeaders.h"

namespace pv::ui::win32 {

using design::TFace;
using design::TGlyph;
using platform::ThisModule;

// A colour of the design.
COLORREF ColourRef(design::TColour colour);

// ---- Pictures (Win32Pictures.cpp) -----------------------------------------------------------

inline constexpr COLORREF kGlyphTransparent = RGB(255, 0, 255);
inline constexpr int kGlyphSize = design::kGlyphSize;

// A button's two-image glyph, 32 x 16: the normal image, then the disabled one (its shape
// embossed in the button shadow and highlight colours). Magenta is transparent.
struct TGlyphImage {
  HBITMAP Bitmap = nullptr;
  int InkLeft = 0;  // the columns the picture uses
  int InkWidth = kGlyphSize;
};

// The caller owns the bitmaps.
TGlyphImage MakeGlyph(TGlyph kind);
// The picture on the button-face colour, scaled to `size` pixels square.
HBITMAP MakePicture(const design::TPicture& picture, int size);
// The picture at its own size with magenta where it has no figure, for TransparentBlt to
// scale as a glyph is.
HBITMAP MakeKeyedPicture(const design::TPicture& picture);

// ---- The keyboard (Win32Keyboard.cpp) -------------------------------------------------------

// A key of one of our windows, handed from the hook to the form's window procedure.
inline constexpr UINT kDialogKey = WM_APP + 0x20;
// The mouse moved over, or left, a list box of one of our windows: wParam the message,
// lParam its point; told to the form, the message itself goes on to the list box.
inline constexpr UINT kListMouse = WM_APP + 0x21;

// Gives the top-level `window` its keys (kDialogKey, a new MSG in lParam) and its list boxes'
// mouse moves (kListMouse) through the thread's message hook, installed with the first window
// and removed with the last.
void HookWindow(HWND window);
void UnhookWindow(HWND window);
void DialogKey(HWND root, MSG msg);

// ---- Dpi and fonts (Win32Layout.cpp) --------------------------------------------------------

inline constexpr UINT kWmDpiChanged = 0x02E0;  // WM_DPICHANGED

int SystemDpi();
int WindowDpi(HWND window);
RECT FrameFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);

// The fonts of one form, made for its dpi.
class TFonts {
 public:
  explicit TFonts(int dpi);
  ~TFonts();
  TFonts(const TFonts&) = delete;
  TFonts& operator=(const TFonts&) = delete;
  HFONT Get(TFace face) const { return fonts_[static_cast<int>(face)]; }

 private:
  HFONT fonts_[3] = {};
};

// ---- Controls (Win32Controls.cpp) -----------------------------------------------------------

inline constexpr const char* kPanelClass = "TPanel";

HWND Control(HWND parent, const char* cls, const char* text, DWORD style, DWORD exStyle, int id);

// A bitmap button: our own painting (WM_DRAWITEM) of its glyph and caption.
struct TBitBtn {
  HWND Window = nullptr;
  TGlyphImage Glyph;
  TFace Face = TFace::Sans;
  bool IsDefault = false;  // the form's default button (Enter presses it)
};

SIZE TextSize(HWND label, HFONT font);
void DrawBitBtn(const DRAWITEMSTRUCT& item, const TBitBtn& button, HFONT font, int dpi, bool showsDefault);

// The window procedures of the panel class (kPanelClass) and of the hint's
// (TWin32Forms::kHintClass).
LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK HintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The management window's list of pages, owner-drawn with the mark of a failing page.
void SubclassUrlList(HWND list);
void SetUrlItemHeight(HWND list, HFONT font, int dpi, int itemHeight);
void DrawUrlItem(const DRAWITEMSTRUCT& item, bool failing, HBRUSH background, HFONT font, int dpi);

// The hint of a page: a window of its own, shown without the activation.
HWND CreateHintWindow(HWND owner);
void SetHintFont(HWND hint, HFONT font);
void ShowHintWindow(HWND hint, HFONT font, const std::string& text, POINT at);

// ---- The forms' windows (Win32FormWindow.cpp; their layout in Win32Layout.cpp) --------------

// The window classes of the forms, the panel and the hint, registered while a set of forms
// exists.
void RegisterClasses();
void UnregisterClasses();

// The window side shared by the three forms.
class TWin32Form : public TFormView {
 public:
  virtual ~TWin32Form();

  HWND Window() const { return window_; }

  void Show() override;
  void Hide() override;
  bool Visible() const override { return IsWindowVisible(window_) != FALSE; }
  bool Minimised() const override { return IsIconic(window_) != FALSE; }
  void BringToFront() override;
  // The owner is disabled while our own loop runs; it ends when the form is closed.
  int ShowModal() override;
  bool InModal() const { return inModal_; }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  // The control of the design's `name`.
  HWND Item(const char* name) const;

 protected:
  // A control's identifier for its name in the design (GetDlgItem on the form's window).
  struct TControlId {
    const char* Name;
    int Id;
  };

  // The window of the form's design, centred on the screen with its client size (scaled to the
  // form's dpi), and its controls at their places, made in their tab order; not shown.
  void Create(const design::TForm& form, const char* cls, HWND owner, std::span<const TControlId> ids);

  // A figure of the forms' design (pixels at 96 dpi) at the form's dpi, rounded as the
  // system's dialogs round theirs.
  int S(int pixels) const { return MulDiv(pixels, dpi_, 96); }
  int Dpi() const { return dpi_; }
  HFONT Font(TFace face) const { return fonts_->Get(face); }
  HBRUSH Background() const { return background_; }

  // Every control at its place for the form's dpi and its client size.
  void Layout();

  // The form's dpi changed: new fonts for every control, then the form's own figures.
  void SetDpi(int dpi);

  void Destroy();

  void EndModal(int result);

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

  HWND window_ = nullptr;

 private:
  int IdOf(const char* name) const;
  int DefaultId() const;
  // A control of the design, in the form or in a panel of it.
  void Make(const design::TControl& control);
  HWND FocusedButton() const;
  void FocusFirst();
  // The default frame follows the focus.
  void RedrawButtons();

  struct TPlaced {
    HWND Window;
    const design::TControl* Design;
    HWND After;  // the caption it follows
  };

  const design::TForm* design_ = nullptr;
  std::span<const TControlId> ids_;
  HBRUSH background_ = nullptr;
  bool ownsBackground_ = false;
  COLORREF backgroundColor_ = 0;
  int dpi_ = 96;
  std::unique_ptr<TFonts> fonts_;
  DWORD style_ = 0;
  DWORD exStyle_ = 0;
  std::vector<TPlaced> placed_;
  std::vector<TBitBtn> buttons_;
  HWND lastFocus_ = nullptr;
  bool minimised_ = false;
  bool inModal_ = false;
  int modalResult_ = kMrNone;
};

}  // namespace pv::ui::win32
