/*
 * Holds the three forms and their pictures as constant tables built at compile time, and hands out
 * references to them. The tables are layered: points make figures, figures make pictures, controls
 * make forms, each layer viewing the one below through a span or pointer that owns nothing. All of
 * them have static storage and nothing changes them, so a returned reference stays valid while the
 * program runs and the functions may be called in any order. Controls refer to each other, and
 * forms to their buttons, by name strings, which the compiler does not check.
 */
#include "ui/FormDesign.h"

#include <stdexcept>
#include <string>

#include "ui/AboutBox.h"

namespace pv::ui::design {

namespace {

using K = TFigureKind;

constexpr TColour kGreen = Rgb(0, 128, 0);
constexpr TColour kRed = Rgb(192, 0, 0);
constexpr TColour kGrey = Rgb(96, 96, 96);
constexpr TColour kInk = Rgb(40, 70, 140);  // the outlines of the blue figures
constexpr TColour kBlue = Rgb(90, 130, 210);
constexpr TColour kWhite = Rgb(255, 255, 255);

// ---- The glyphs, 16 x 16 -----------------------------------------------------------------------

// A green cross.
constexpr TPoint kAddDown[] = {{8, 3}, {8, 13}};
// Shared by the cross and the red bar below, so moving its ends changes both glyphs.
constexpr TPoint kAddAcross[] = {{3, 8}, {13, 8}};
// The empty colour is the fill, which means nothing for an open line.
constexpr TFigure kAdd[] = {{K::Line, kGreen, 3, {}, kAddDown}, {K::Line, kGreen, 3, {}, kAddAcross}};

// A red bar.
constexpr TFigure kRemove[] = {{K::Line, kRed, 3, {}, kAddAcross}};

// A grey X.
constexpr TPoint kCloseDown[] = {{4, 4}, {12, 12}};
constexpr TPoint kCloseUp[] = {{12, 4}, {4, 12}};
constexpr TFigure kClose[] = {{K::Line, kGrey, 2.5, {}, kCloseDown}, {K::Line, kGrey, 2.5, {}, kCloseUp}};

// A blue funnel.
constexpr TPoint kFunnel[] = {{2, 3}, {14, 3}, {9, 8}, {9, 14}, {6, 12}, {6, 8}};
// The first point is not repeated at the end: the polygon closes itself from {6, 8} back to {2,
// 3}.
constexpr TFigure kFilter[] = {{K::Polygon, kInk, 1, kBlue, kFunnel}};

// A blue floppy disk with its white label.
constexpr TPoint kDisk[] = {{2, 2}, {14, 14}};
constexpr TPoint kLabel[] = {{5, 2}, {11, 7}};
// Back to front: the label lies on the disk and has to come after it. The second corner is
// exclusive, so the disk covers pixels 2 to 13 both ways and the label columns 5 to 10, rows 2 to
// 6.
constexpr TFigure kSave[] = {{K::Rectangle, kInk, 1, kBlue, kDisk}, {K::Rectangle, kInk, 1, kWhite, kLabel}};

// Indexed by the value of TGlyph, so the entries must keep that enum's order, not the order of the
// drawings above: TGlyph::Remove is 3 and finds kRemove. The first entry, for None, has no figures
// and is wholly transparent.
constexpr TPicture kGlyphs[] = {{kGlyphSize, kGlyphSize, {}},      {kGlyphSize, kGlyphSize, kAdd},
                                {kGlyphSize, kGlyphSize, kFilter}, {kGlyphSize, kGlyphSize, kRemove},
                                {kGlyphSize, kGlyphSize, kClose},  {kGlyphSize, kGlyphSize, kSave}};

// ---- The About picture, 65 x 65: an eye over a page ---------------------------------------------

constexpr TPoint kPage[] = {{12, 6}, {53, 59}};
constexpr TPoint kRule1[] = {{18, 44}, {47, 44}};
constexpr TPoint kRule2[] = {{18, 48}, {47, 48}};
constexpr TPoint kRule3[] = {{18, 52}, {47, 52}};
// The upper lid and the lower one, two arcs of a parabola.
constexpr TPoint kEye[] = {{14, 26}, {32.5, 8}, {51, 26}, {32.5, 44}, {14, 26}};
// Iris and pupil are boxes around the same centre, (33, 27). The lids reach only halfway to their
// control points, to y 17 and y 35, so the iris, from 20 to 34, fits between them.
constexpr TPoint kIris[] = {{26, 20}, {40, 34}};
constexpr TPoint kPupil[] = {{30, 24}, {36, 30}};
constexpr TColour kRule = Rgb(190, 190, 190);
// Back to front: page, its lines, the eye, then iris and pupil; an earlier place would hide a
// figure under the next fill.
constexpr TFigure kAboutFigures[] = {
    {K::Rectangle, Rgb(120, 120, 120), 1, kWhite, kPage},
    {K::Line, kRule, 2, {}, kRule1},
    {K::Line, kRule, 2, {}, kRule2},
    {K::Line, kRule, 2, {}, kRule3},
    {K::Curves, kInk, 1.5, Rgb(230, 238, 250), kEye},
    {K::Ellipse, kInk, 1, kBlue, kIris},
    {K::Ellipse, Rgb(20, 30, 60), 1, Rgb(20, 30, 60), kPupil},
};
constexpr TPicture kAbout{65, 65, kAboutFigures};

// ---- The failing page's mark, 11 x 11 ---------------------------------------------------------

constexpr TPoint kDisc[] = {{0, 0}, {11, 11}};
// The "!" on the middle column, rows 2 to 8 as the disc's 0 to 10; its dot two pixels high, as
// GDI draws no rectangle of one pixel.
constexpr TPoint kBang[] = {{5, 2}, {6, 6}};
// The stem ends before row 6 and the dot takes rows 7 and 8, so row 6 stays red between them.
constexpr TPoint kBangDot[] = {{5, 7}, {6, 9}};
constexpr TColour kMarkRed = Rgb(200, 0, 0);
constexpr TFigure kMarkFigures[] = {
    {K::Ellipse, kMarkRed, 1, kMarkRed, kDisc},
    {K::Rectangle, kWhite, 1, kWhite, kBang},
    {K::Rectangle, kWhite, 1, kWhite, kBangDot},
};
constexpr TPicture kMark{11, 11, kMarkFigures};

// ---- The forms ---------------------------------------------------------------------------------

constexpr TControl BitBtn(const char* name, const char* caption, TRect place, TGlyph glyph, int tabOrder,
                          TFace face, int anchors = kLeft | kTop) {
  // Fields not named here keep TControl's defaults, so the button sits directly on the form.
  // Designators must follow the order in which TControl declares its fields.
  return {.Name = name,
          .Kind = TKind::BitBtn,
          .Caption = caption,
          .Place = place,
          .Face = face,
          .Anchors = anchors,
          .TabOrder = tabOrder,
          .Glyph = glyph};
}

// A label on the About box's panel, sized to its text; `after`: the caption it follows.
constexpr TControl PanelLabel(const char* name, const char* caption, int x, int y, TFace face,
                              const char* after = nullptr) {
  // Width and height stay 0, which means the size of the text. The place counts from the panel,
  // not from the form, and the tab order stays -1 because a label takes no focus.
  return {.Name = name,
          .Kind = TKind::Label,
          .Caption = caption,
          .Place = {x, y},
          .Face = face,
          .Parent = "Panel1",
          .After = after};
}

// The management window: its buttons follow the top and the right side, the list all four.
constexpr int kButtons = kTop | kRight;
// Traced through Follow: with the form 100 pixels wider, the buttons move from x 437 to 537 and
// the list grows from 419 to 519, so the gap between them stays. At the minimum width of 224, dx
// is -299 and the list is left with 120.
constexpr TControl kMainControls[] = {
    BitBtn("Aggiungi", "&Aggiungi", {437, 15, 79, 25}, TGlyph::Add, 0, TFace::Sans, kButtons),
    BitBtn("Filtri", "&Filtri Parole", {437, 51, 79, 25}, TGlyph::Filter, 1, TFace::Sans, kButtons),
    BitBtn("BitBtn1", "&Rimuovi", {436, 82, 79, 25}, TGlyph::Remove, 2, TFace::Sans, kButtons),
    BitBtn("BitBtn2", "&Chiudi", {437, 123, 79, 25}, TGlyph::Close, 3, TFace::Sans, kButtons),
    {.Name = "urllist",
     .Kind = TKind::ListBox,
     .Place = {8, 2, 419, 158},
     .Anchors = kLeft | kTop | kRight | kBottom,
     .TabOrder = 4,
     .ItemHeight = 13},
};

// Never so small that a button is cut: the list keeps 120 pixels beside them, and the height
// keeps "&Chiudi" whole with a margin of 8 below it.
constexpr TForm kMain{.Name = "Main",
                      .Caption = "Gestione Pagine",
                      .ClientWidth = 523,
                      .ClientHeight = 164,
                      .Sizeable = true,
                      .Colour = kCream,
                      .Face = TFace::Sans,
                      .Controls = kMainControls,
                      .DefaultButton = nullptr,
                      .CancelButton = "BitBtn2",
                      .MinimumWidth = 523 - 419 + 120,
                      .MinimumHeight = 123 + 25 + 8};

// The default anchors, left and top, are enough here because the form has a fixed size.
constexpr TControl kFFiltriControls[] = {
    {.Name = "Memo1", .Kind = TKind::Memo, .Place = {4, 4, 219, 218}, .Face = TFace::Tahoma, .TabOrder = 0},
    BitBtn("BitBtn1", "&Salva", {230, 80, 63, 25}, TGlyph::Save, 1, TFace::Tahoma),
    BitBtn("BitBtn2", "&Chiudi", {231, 111, 62, 25}, TGlyph::Close, 2, TFace::Tahoma),
};

constexpr TForm kFFiltri{.Name = "FFiltri",
                         .Caption = "FFiltri",
                         .ClientWidth = 301,
                         .ClientHeight = 225,
                         .Sizeable = false,
                         .Colour = kCream,
                         .Face = TFace::Tahoma,
                         .Controls = kFFiltriControls,
                         .DefaultButton = "BitBtn1",
                         .CancelButton = "BitBtn2"};

// Panel1 comes first because the picture and labels name it as their parent. A value's x is the
// least it can have: Label3 stays at 136 while "Version" ends by 132, but a caption ending at 140
// moves it to 144.
constexpr TControl kAboutControls[] = {
    {.Name = "Panel1", .Kind = TKind::Panel, .Place = {8, 8, 281, 113}, .TabOrder = 0},
    {.Name = "ProgramIcon",
     .Kind = TKind::Picture,
     .Place = {8, 8, 65, 65},
     .Picture = &kAbout,
     .Parent = "Panel1"},
    PanelLabel("ProductName", "Product Name", 88, 16, TFace::Sans),
    PanelLabel("Label2", kAboutProductName, 167, 16, TFace::SansBold, "ProductName"),
    PanelLabel("Version", "Version", 88, 40, TFace::Sans),
    PanelLabel("Label3", kAboutVersion, 136, 40, TFace::SansBold, "Version"),
    // The maker's credit.
    PanelLabel("Label1", "Realizzato dal", 8, 80, TFace::Sans),
    PanelLabel("Label4", "gruppo Pagevigil", 80, 80, TFace::SansBold, "Label1"),
    {.Name = "OKButton", .Kind = TKind::Button, .Caption = "OK", .Place = {111, 132, 75, 25}, .TabOrder = 1},
};

// No cancel button: Esc does nothing.
constexpr TForm kAboutBox{.Name = "AboutBox",
                          .Caption = "About",
                          .ClientWidth = 298,
                          .ClientHeight = 168,
                          .Sizeable = true,
                          .Colour = kButtonFace,
                          .Face = TFace::Sans,
                          .Controls = kAboutControls,
                          .DefaultButton = "OKButton",
                          .CancelButton = nullptr};

}  // namespace

// The index is not checked, so `glyph` must be one of the enumerators, and a new one needs its
// entry in kGlyphs.
const TPicture& GlyphPicture(TGlyph glyph) {
  return kGlyphs[static_cast<int>(glyph)];
}

const TPicture& AboutPicture() {
  return kAbout;
}

const TPicture& FailingMark() {
  return kMark;
}

const TForm& MainForm() {
  return kMain;
}
const TForm& FFiltriForm() {
  return kFFiltri;
}
const TForm& AboutForm() {
  return kAboutBox;
}

// Compares the text of the names, case included, and returns the first match. Controls on a panel
// are found too, since the list is flat. Names are unique only within a form: "BitBtn1" is
// "&Rimuovi" in one and "&Salva" in another.
const TControl& ControlOf(const TForm& form, std::string_view name) {
  for (const TControl& control : form.Controls)
    if (name == control.Name) return control;
  // A wrong name is a programming error, hence logic_error rather than a null result for callers
  // to test.
  throw std::logic_error("The form " + std::string(form.Name) + " has no control " + std::string(name));
}

}  // namespace pv::ui::design
