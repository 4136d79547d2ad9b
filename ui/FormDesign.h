// The forms' design, toolkit-free and written once: for the management window, the filter
// editor and the About box their caption, client size, colour, font, default and cancel
// buttons; for each control its kind, caption (with its mnemonic), place at 96 pixels per inch,
// the sides it follows, its font, colours and tab order, a bitmap button's glyph; and the
// pictures (the glyphs and the About picture) as figures on a pixel grid. The Qt widgets
// (ui/qt/) and the Win32 windows (ui/win32/) are made from it, and their tests compare the real
// windows with it; what a toolkit adds is only what that toolkit needs (its widgets, the dpi,
// its events).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pv::ui::design {

struct TColour {
  enum class TSource : uint8_t {
    Rgb,         // R, G, B
    ButtonFace,  // the system's button-face colour
  };
  TSource Source = TSource::Rgb;
  uint8_t R = 0, G = 0, B = 0;
  friend constexpr bool operator==(const TColour&, const TColour&) = default;
};

constexpr TColour Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return {TColour::TSource::Rgb, r, g, b};
}
inline constexpr TColour kCream = Rgb(255, 251, 240);
inline constexpr TColour kBlack = Rgb(0, 0, 0);
inline constexpr TColour kButtonFace{TColour::TSource::ButtonFace};

// The forms' faces, all 8 point: height -11 at 96 pixels per inch.
enum class TFace { Sans, SansBold, Tahoma };
inline constexpr int kFacePoints = 8;
inline constexpr int kFacePixels = 11;  // 8 point at 96 pixels per inch, rounded

struct TFont {
  const char* Family;
  bool Bold;
};
constexpr TFont FontOf(TFace face) {
  return face == TFace::Tahoma ? TFont{"Tahoma", false} : TFont{"MS Sans Serif", face == TFace::SansBold};
}

// The sides of its form that a control follows when the form is resized.
inline constexpr int kLeft = 1, kTop = 2, kRight = 4, kBottom = 8;

enum class TKind {
  ListBox,  // a list of lines, one selected at most
  BitBtn,   // a button with a glyph beside its caption
  Button,   // a plain button
  Memo,     // a multi-line edit; Enter inserts a line break
  Panel,    // a raised-and-lowered bevelled panel, in the button-face colour
  Picture,  // a picture stretched to its place
  Label,    // one line of text, sized to it
};

// Whether the control takes the keyboard (and so has a place in the tab order).
constexpr bool TakesFocus(TKind kind) {
  return kind == TKind::ListBox || kind == TKind::BitBtn || kind == TKind::Button || kind == TKind::Memo;
}

enum class TGlyph { None, Add, Filter, Remove, Close, Save };

// Pixels at 96 dpi.
struct TRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

// ---- Pictures ----------------------------------------------------------------------------------

// On the pixel grid: pixel (x, y) is the square from (x, y) to (x + 1, y + 1).
struct TPoint {
  double X = 0, Y = 0;
};

enum class TFigureKind {
  Line,       // Points[0] to Points[1], a pen of Width pixels with round ends
  Polygon,    // through the pixels at Points, filled
  Curves,     // closed: Points[0], then a control point and an end point per quadratic piece
  Rectangle,  // the pixels from Points[0] up to, not including, Points[1]; outlined and filled
  Ellipse,    // inside that box
};

struct TFigure {
  TFigureKind Kind;
  TColour Pen;
  // Of the pen. Where pens are whole pixels (GDI) it is cut down to them: 2.5 draws 2 wide,
  // 1.5 draws 1.
  double Width;
  TColour Fill;  // of the closed figures
  std::span<const TPoint> Points;
};

struct TPicture {
  int Width = 0, Height = 0;  // what the figures are drawn for; transparent where none is
  std::span<const TFigure> Figures;
};

inline constexpr int kGlyphSize = 16;

// A bitmap button's glyph (its normal image; each toolkit derives the disabled one).
const TPicture& GlyphPicture(TGlyph glyph);
// The About box's picture: an eye over a page.
const TPicture& AboutPicture();

// The mark of a page whose last check failed, in the management window's list: a red disc with
// a white "!", 11 pixels square so that the one-pixel "!" stands on its middle column and a row
// of 13 keeps a pixel above and below it. It stands kMarkLeft pixels from the row's left, the
// address kMarkGap pixels after it and in kFailingText; a page that works keeps the mark's room
// empty, so that the addresses stay aligned.
const TPicture& FailingMark();
inline constexpr int kMarkLeft = 1;
inline constexpr int kMarkGap = 4;  // as a button's glyph and its caption
inline constexpr TColour kFailingText = Rgb(160, 0, 0);

// ---- Forms -------------------------------------------------------------------------------------

struct TControl {
  const char* Name;  // the component's name
  TKind Kind;
  const char* Caption = "";  // "&" marks the mnemonic
  // In its parent: a label's size 0 x 0 is its text's in its font.
  TRect Place{};
  TFace Face = TFace::Sans;
  int Anchors = kLeft | kTop;
  int TabOrder = -1;  // the design's number; -1 for a control that has none
  TGlyph Glyph = TGlyph::None;
  const TPicture* Picture = nullptr;
  const char* Parent = nullptr;  // a panel of the form; null: the form itself
  // The caption a value follows: where the font in use makes that caption wider than the
  // design's, the value moves right to stay kAfterGap pixels after it.
  const char* After = nullptr;
  TColour Background = kCream;  // of a list box or a memo
  TColour Text = kBlack;        // of a list box or a memo
  int ItemHeight = 0;           // of a list box's rows
};

struct TForm {
  const char* Name;  // the form's name without its T
  const char* Caption;
  int ClientWidth, ClientHeight;
  bool Sizeable;  // a resizable tool window; otherwise a fixed one
  TColour Colour;
  TFace Face;
  // In the order they are made, which is their tab order; a panel comes before what is on it.
  std::span<const TControl> Controls;
  const char* DefaultButton;  // Enter presses it where no other button has the focus; null: none
  const char* CancelButton;   // Esc presses it; null: Esc does nothing
  // The smallest client size; 0 x 0: the design's own is not kept.
  int MinimumWidth = 0, MinimumHeight = 0;
};

const TForm& MainForm();
const TForm& FFiltriForm();
const TForm& AboutForm();

// The form's control of that name; throws std::logic_error when it has none.
const TControl& ControlOf(const TForm& form, std::string_view name);

// Pixels between a caption's last column and the value that follows it.
inline constexpr int kAfterGap = 4;

// Where a value of the design at `x` stands after a caption that ends before `captionEnd`.
constexpr int AfterCaption(int x, int captionEnd, int gap = kAfterGap) {
  return x < captionEnd + gap ? captionEnd + gap : x;
}

// The place of a control of the form (scaled as the form is) when the form's client area is
// `dx` wider and `dy` higher than the design's (scaled too): it follows its anchored sides.
constexpr TRect Follow(TRect place, int anchors, int dx, int dy) {
  if (anchors & kRight) (anchors & kLeft ? place.Width : place.X) += dx;
  if (anchors & kBottom) (anchors & kTop ? place.Height : place.Y) += dy;
  if (place.Width < 0) place.Width = 0;
  if (place.Height < 0) place.Height = 0;
  return place;
}

}  // namespace pv::ui::design
