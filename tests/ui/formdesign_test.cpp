// The forms' design as the forms are meant to be: the figures written here once, the same for
// both toolkits, whose own tests compare their real windows with the design.
#include "ui/FormDesign.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pv::ui::design {
namespace {

struct TFormRow {
  const TForm* Form;
  const char* Name;
  const char* Caption;
  int Width, Height;
  bool Sizeable;
  TColour Colour;
  TFace Face;
  const char* Default;
  const char* Cancel;
};

struct TControlRow {
  const TForm* Form;
  const char* Name;
  TKind Kind;
  const char* Caption;
  TRect Place;
  TFace Face;
  int Anchors;
  int TabOrder;
};

constexpr int kAll = kLeft | kTop | kRight | kBottom;
constexpr int kTopRight = kTop | kRight;
constexpr int kTopLeft = kLeft | kTop;

TEST(FormDesign, FormsAndControlsHaveTheirDesignedFigures) {
  const TFormRow forms[] = {
      {&MainForm(), "Main", "Gestione Pagine", 523, 164, true, kCream, TFace::Sans, nullptr, "BitBtn2"},
      {&FFiltriForm(), "FFiltri", "FFiltri", 301, 225, false, kCream, TFace::Tahoma, "BitBtn1", "BitBtn2"},
      {&AboutForm(), "AboutBox", "About", 298, 168, true, kButtonFace, TFace::Sans, "OKButton", nullptr},
  };
  for (const TFormRow& f : forms) {
    SCOPED_TRACE(f.Name);
    EXPECT_STREQ(f.Form->Name, f.Name);
    EXPECT_STREQ(f.Form->Caption, f.Caption);
    EXPECT_EQ(f.Form->ClientWidth, f.Width);
    EXPECT_EQ(f.Form->ClientHeight, f.Height);
    EXPECT_EQ(f.Form->Sizeable, f.Sizeable);
    EXPECT_EQ(f.Form->Colour, f.Colour);
    EXPECT_EQ(f.Form->Face, f.Face);
    EXPECT_EQ(std::string(f.Form->DefaultButton ? f.Form->DefaultButton : ""), f.Default ? f.Default : "");
    EXPECT_EQ(std::string(f.Form->CancelButton ? f.Form->CancelButton : ""), f.Cancel ? f.Cancel : "");
  }
  // The management window never so small that a button is cut.
  EXPECT_EQ(MainForm().MinimumWidth, 224);
  EXPECT_EQ(MainForm().MinimumHeight, 156);

  const TControlRow controls[] = {
      {&MainForm(), "urllist", TKind::ListBox, "", {8, 2, 419, 158}, TFace::Sans, kAll, 4},
      {&MainForm(), "Aggiungi", TKind::BitBtn, "&Aggiungi", {437, 15, 79, 25}, TFace::Sans, kTopRight, 0},
      {&MainForm(), "Filtri", TKind::BitBtn, "&Filtri Parole", {437, 51, 79, 25}, TFace::Sans, kTopRight, 1},
      {&MainForm(), "BitBtn1", TKind::BitBtn, "&Rimuovi", {436, 82, 79, 25}, TFace::Sans, kTopRight, 2},
      {&MainForm(), "BitBtn2", TKind::BitBtn, "&Chiudi", {437, 123, 79, 25}, TFace::Sans, kTopRight, 3},
      {&FFiltriForm(), "Memo1", TKind::Memo, "", {4, 4, 219, 218}, TFace::Tahoma, kTopLeft, 0},
      {&FFiltriForm(), "BitBtn1", TKind::BitBtn, "&Salva", {230, 80, 63, 25}, TFace::Tahoma, kTopLeft, 1},
      {&FFiltriForm(), "BitBtn2", TKind::BitBtn, "&Chiudi", {231, 111, 62, 25}, TFace::Tahoma, kTopLeft, 2},
      {&AboutForm(), "Panel1", TKind::Panel, "", {8, 8, 281, 113}, TFace::Sans, kTopLeft, 0},
      {&AboutForm(), "ProgramIcon", TKind::Picture, "", {8, 8, 65, 65}, TFace::Sans, kTopLeft, -1},
      {&AboutForm(), "ProductName", TKind::Label, "Product Name", {88, 16, 0, 0}, TFace::Sans, kTopLeft, -1},
      {&AboutForm(), "Label2", TKind::Label, "Pagevigil", {167, 16, 0, 0}, TFace::SansBold, kTopLeft, -1},
      {&AboutForm(), "Version", TKind::Label, "Version", {88, 40, 0, 0}, TFace::Sans, kTopLeft, -1},
      {&AboutForm(), "Label3", TKind::Label, "2.0 beta 6", {136, 40, 0, 0}, TFace::SansBold, kTopLeft, -1},
      {&AboutForm(), "Label1", TKind::Label, "Realizzato dal", {8, 80, 0, 0}, TFace::Sans, kTopLeft, -1},
      {&AboutForm(),
       "Label4",
       TKind::Label,
       "gruppo Pagevigil",
       {80, 80, 0, 0},
       TFace::SansBold,
       kTopLeft,
       -1},
      {&AboutForm(), "OKButton", TKind::Button, "OK", {111, 132, 75, 25}, TFace::Sans, kTopLeft, 1},
  };
  std::size_t count = 0;
  for (const TControlRow& c : controls) {
    SCOPED_TRACE(std::string(c.Form->Name) + "." + c.Name);
    const TControl& control = ControlOf(*c.Form, c.Name);
    EXPECT_EQ(control.Kind, c.Kind);
    EXPECT_STREQ(control.Caption, c.Caption);
    EXPECT_EQ(control.Place, c.Place);
    EXPECT_EQ(control.Face, c.Face);
    EXPECT_EQ(control.Anchors, c.Anchors);
    EXPECT_EQ(control.TabOrder, c.TabOrder);
  }
  for (const TForm* form : {&MainForm(), &FFiltriForm(), &AboutForm()}) count += form->Controls.size();
  EXPECT_EQ(count, std::size(controls)) << "a control that the table above does not name";

  const TControl& list = ControlOf(MainForm(), "urllist");
  EXPECT_EQ(list.ItemHeight, 13);
  EXPECT_EQ(list.Background, kCream);
  EXPECT_EQ(list.Text, kBlack);
  EXPECT_EQ(ControlOf(FFiltriForm(), "Memo1").Background, kCream);
  EXPECT_EQ(FontOf(TFace::Sans).Family, std::string_view("MS Sans Serif"));
  EXPECT_EQ(FontOf(TFace::Tahoma).Family, std::string_view("Tahoma"));
  EXPECT_TRUE(FontOf(TFace::SansBold).Bold);
  EXPECT_FALSE(FontOf(TFace::Sans).Bold);
  EXPECT_THROW(ControlOf(MainForm(), "Memo1"), std::logic_error);
}

// What the toolkits rely on when they make a form from its design: controls made in their tab
// order, a panel before what is on it, a caption before the value that follows it, the
// default and cancel buttons among the buttons, a glyph for every bitmap button, names that
// tell one control from another.
TEST(FormDesign, EachFormCanBeMadeInTheOrderOfItsControls) {
  for (const TForm* form : {&MainForm(), &FFiltriForm(), &AboutForm()}) {
    SCOPED_TRACE(form->Name);
    std::set<std::string> made;
    int lastTabOrder = -1;
    for (const TControl& control : form->Controls) {
      SCOPED_TRACE(control.Name);
      EXPECT_TRUE(made.insert(control.Name).second) << "two controls of one name";
      if (TakesFocus(control.Kind)) {
        EXPECT_GT(control.TabOrder, lastTabOrder);
        lastTabOrder = control.TabOrder;
      }
      if (control.Parent) {
        EXPECT_TRUE(made.contains(control.Parent));
        EXPECT_EQ(ControlOf(*form, control.Parent).Kind, TKind::Panel);
      }
      if (control.After) {
        EXPECT_TRUE(made.contains(control.After));
        EXPECT_EQ(ControlOf(*form, control.After).Kind, TKind::Label);
      }
      EXPECT_EQ(control.Kind == TKind::BitBtn, control.Glyph != TGlyph::None);
      EXPECT_EQ(control.Kind == TKind::Picture, control.Picture != nullptr);
      if (control.Kind == TKind::ListBox) {
        EXPECT_GT(control.ItemHeight, 0);
      }
      const bool sized = control.Kind != TKind::Label;
      EXPECT_EQ(control.Place.Width > 0 && control.Place.Height > 0, sized);
      // Inside the form (or its panel) as designed.
      const int right = control.Parent ? ControlOf(*form, control.Parent).Place.Width : form->ClientWidth;
      const int bottom = control.Parent ? ControlOf(*form, control.Parent).Place.Height : form->ClientHeight;
      EXPECT_LE(control.Place.X + control.Place.Width, right);
      EXPECT_LE(control.Place.Y + control.Place.Height, bottom);
    }
    for (const char* button : {form->DefaultButton, form->CancelButton}) {
      if (!button) continue;
      const TKind kind = ControlOf(*form, button).Kind;
      EXPECT_TRUE(kind == TKind::BitBtn || kind == TKind::Button) << button;
    }
    if (form->MinimumWidth > 0) {
      // At its smallest size every button of the form is still whole.
      const int dx = form->MinimumWidth - form->ClientWidth, dy = form->MinimumHeight - form->ClientHeight;
      for (const TControl& control : form->Controls) {
        if (control.Kind != TKind::BitBtn) continue;
        const TRect place = Follow(control.Place, control.Anchors, dx, dy);
        EXPECT_GE(place.X, 0) << control.Name;
        EXPECT_LE(place.X + place.Width, form->MinimumWidth) << control.Name;
        EXPECT_LE(place.Y + place.Height, form->MinimumHeight) << control.Name;
      }
    }
  }
}

// Each mnemonic of a form is its own: Alt and the letter press one control only.
TEST(FormDesign, MnemonicsAreOnePerLetterInAForm) {
  for (const TForm* form : {&MainForm(), &FFiltriForm(), &AboutForm()}) {
    std::set<char> letters;
    for (const TControl& control : form->Controls) {
      const std::string_view caption = control.Caption;
      const std::size_t amp = caption.find('&');
      if (amp == std::string_view::npos) continue;
      ASSERT_LT(amp + 1, caption.size()) << control.Name;
      EXPECT_TRUE(letters.insert(static_cast<char>(std::tolower(caption[amp + 1]))).second)
          << form->Name << "." << control.Name;
    }
    if (form != &AboutForm()) {
      EXPECT_FALSE(letters.empty()) << form->Name;
    }
  }
}

TEST(FormDesign, AControlFollowsTheSidesItIsAnchoredTo) {
  const TRect place{437, 15, 79, 25};
  struct TCase {
    int Anchors;
    TRect Expected;
  };
  const TCase cases[] = {
      {kLeft | kTop, place},
      {kTop | kRight, {537, 15, 79, 25}},
      {kLeft | kTop | kRight, {437, 15, 179, 25}},
      {kLeft | kBottom, {437, 65, 79, 25}},
      {kAll, {437, 15, 179, 75}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Follow(place, c.Anchors, 100, 50), c.Expected) << c.Anchors;
  // Never a negative size, however small the form.
  EXPECT_EQ(Follow({8, 2, 419, 158}, kAll, -500, -500), (TRect{8, 2, 0, 0}));
  EXPECT_EQ(AfterCaption(167, 150), 167);
  EXPECT_EQ(AfterCaption(167, 164), 168);
}

// The pictures stay inside their grid, and each glyph has ink.
TEST(FormDesign, PicturesLieInsideTheirGrid) {
  std::vector<const TPicture*> pictures{&AboutPicture(), &FailingMark()};
  for (TGlyph g : {TGlyph::Add, TGlyph::Filter, TGlyph::Remove, TGlyph::Close, TGlyph::Save})
    pictures.push_back(&GlyphPicture(g));
  for (const TPicture* picture : pictures) {
    EXPECT_FALSE(picture->Figures.empty());
    for (const TFigure& figure : picture->Figures) {
      EXPECT_GE(figure.Width, 1);
      const std::size_t needed = figure.Kind == TFigureKind::Polygon  ? 3
                                 : figure.Kind == TFigureKind::Curves ? 3
                                                                      : 2;
      EXPECT_GE(figure.Points.size(), needed);
      if (figure.Kind == TFigureKind::Curves) {
        EXPECT_EQ(figure.Points.size() % 2, 1u);
      }
      for (const TPoint& p : figure.Points) {
        EXPECT_GE(p.X, 0);
        EXPECT_GE(p.Y, 0);
        EXPECT_LE(p.X, picture->Width);
        EXPECT_LE(p.Y, picture->Height);
      }
    }
  }
  EXPECT_EQ(GlyphPicture(TGlyph::Add).Width, kGlyphSize);
  EXPECT_EQ(AboutPicture().Width, ControlOf(AboutForm(), "ProgramIcon").Place.Width);
  EXPECT_TRUE(GlyphPicture(TGlyph::None).Figures.empty());
  // The failing mark: square and odd, so that its "!" stands on the middle column; inside the
  // list's rows; its address in a colour of its own.
  const TPicture& mark = FailingMark();
  EXPECT_EQ(mark.Width, 11);
  EXPECT_EQ(mark.Height, mark.Width);
  EXPECT_LE(mark.Height, ControlOf(MainForm(), "urllist").ItemHeight);
  // The "!": a bar and its dot, one column wide on the middle one, at least two pixels high
  // (GDI draws no rectangle of one pixel), a pixel apart, centred as the disc is.
  ASSERT_EQ(mark.Figures.size(), 3u);
  for (const TFigure& figure : mark.Figures.subspan(1)) {
    EXPECT_EQ(figure.Kind, TFigureKind::Rectangle);
    EXPECT_EQ(figure.Points[0].X, mark.Width / 2);
    EXPECT_EQ(figure.Points[1].X, mark.Width / 2 + 1);
    EXPECT_GE(figure.Points[1].Y - figure.Points[0].Y, 2);
  }
  const TFigure &bar = mark.Figures[1], &dot = mark.Figures[2];
  EXPECT_EQ(dot.Points[0].Y, bar.Points[1].Y + 1);
  EXPECT_EQ(bar.Points[0].Y + dot.Points[1].Y, mark.Height);
  EXPECT_EQ(mark.Figures.front().Fill, Rgb(200, 0, 0));
  EXPECT_EQ(kFailingText, Rgb(160, 0, 0));
  EXPECT_NE(kFailingText, ControlOf(MainForm(), "urllist").Text);
  EXPECT_EQ(kMarkLeft, 1);
  EXPECT_EQ(kMarkGap, 4);
}

}  // namespace
}  // namespace pv::ui::design
