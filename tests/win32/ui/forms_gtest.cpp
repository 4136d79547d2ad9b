// The Win32 management window, filter editor and About box as the user meets them: real
// windows in a real data folder, served by a plain message loop that never calls
// IsDialogMessage (as a host's may not); only the input boxes' answers and the browser are
// stand-ins, except where the real input box is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/Cancel.h"
#include "platform/WindowThread.h"
#include "platform/win32/Win32Dialogs.h"
#include "tests/support/FormsSupport.h"
#include "ui/AboutBox.h"
#include "ui/FFiltri.h"
#include "ui/FormDesign.h"
#include "ui/Main.h"
#include "ui/win32/Win32Forms.h"
// Last, so that its macros cannot rename anything declared in our headers.
#include "platform/win32/WinHeaders.h"
#include "tests/win32/MessagePump.h"
#include "tests/win32/RunAgain.h"

namespace pv::ui {
namespace {

using testsupport::kThreePages;
using testsupport::PagineKeys;
using testsupport::ReadBytes;
using testsupport::TScriptedDialogs;
using testsupport::TTempDir;
using testsupport::WriteBytes;
using F = TWin32Forms;

// The host's loop: no IsDialogMessage, as a plugdeck host need not have one.
using testsupport::PumpOnce;

// Wraps the shared helper so that timeouts here are plain milliseconds. The forms live in the
// test's own thread, so posted keys and timer ticks reach them while a loop like this one runs.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  return testsupport::PumpUntil(done, std::chrono::milliseconds(ms));
}

void Pump(int ms) {
  testsupport::Pump(std::chrono::milliseconds(ms));
}

// Acts from inside whatever loop runs (a modal one included) once `ready` holds.
struct TWhen {
  // Tested from a timer callback at each tick until it holds, so it should look at state and
  // return without waiting or changing anything.
  std::function<bool()> Ready;
  std::function<void()> Act;
};
// Shared by When, PollPending and EditFilters. It needs no lock, since the timer callback runs in
// the thread that set the timer, while that thread dispatches messages.
std::vector<TWhen> pending;
// Runs the first entry that is ready, in the order of queueing, and at most one per tick. The
// timer belongs to no window, so whatever loop dispatches WM_TIMER calls this, a dialog's own loop
// included.
void CALLBACK PollPending(HWND, UINT, UINT_PTR id, DWORD) {
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].Ready()) {
      // The entry is copied and erased before it runs. Act may call When, which can reallocate the
      // vector, or enter a modal loop that calls this function again and would otherwise run the
      // same entry twice.
      TWhen when = pending[i];
      pending.erase(pending.begin() + static_cast<long>(i));
      // Stopped before Act: an Act that queues a follow-up then finds the list empty and sets a
      // fresh timer, instead of leaving two timers running.
      if (pending.empty()) KillTimer(nullptr, id);
      when.Act();
      // Act may have changed the list, so the index no longer means anything; other ready entries
      // wait for the next tick.
      return;
    }
  }
}
// Queue the action before the call that blocks, because nothing after such a call runs until its
// modal loop ends. With no window, SetTimer picks the timer's id itself, and PollPending receives
// it as `id`.
void When(std::function<bool()> ready, std::function<void()> act) {
  if (pending.empty()) SetTimer(nullptr, 0, 10, PollPending);
  pending.push_back({std::move(ready), std::move(act)});
}

// A top-level window of this process (other test programs share the display).
struct TFind {
  const char* Class;
  // Null matches whatever the caption is.
  const char* Caption;
  HWND Found = nullptr;
};
// Returning FALSE ends the enumeration at the first match. Hidden windows are enumerated as well,
// which lets the tests find forms that have not been shown.
BOOL CALLBACK MatchOwnWindow(HWND window, LPARAM data) {
  auto* find = reinterpret_cast<TFind*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char name[64] = {}, caption[256] = {};
  GetClassNameA(window, name, sizeof name);
  GetWindowTextA(window, caption, sizeof caption);
  if (process == GetCurrentProcessId() && std::string(name) == find->Class &&
      (!find->Caption || std::string(caption) == find->Caption)) {
    find->Found = window;
    return FALSE;
  }
  return TRUE;
}
HWND FindOwnWindow(const char* cls, const char* caption) {
  TFind find{cls, caption};
  // EnumWindows also returns FALSE when the callback stops it, so its result says nothing about
  // success; Found does, staying null when there is no match.
  EnumWindows(MatchOwnWindow, reinterpret_cast<LPARAM>(&find));
  return find.Found;
}

// Closes a filter editor still open when its test's time is up, so that a key the editor
// ignores fails the test instead of hanging it.
void CALLBACK CloseEditor(HWND, UINT, UINT_PTR id, DWORD) {
  // Thread timers repeat, so the first tick ends this one. WM_CLOSE is posted, not sent, so that
  // the editor's own loop picks it up.
  KillTimer(nullptr, id);
  if (HWND editor = FindOwnWindow(TWin32Forms::kFFiltriClass, nullptr)) PostMessageA(editor, WM_CLOSE, 0, 0);
}

bool questionLeftOpen = false;
void CALLBACK AnswerLeftQuestion(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (HWND box = FindOwnWindow("#32770", "Rimuovi pagina")) {
    questionLeftOpen = true;
    PostMessageA(box, WM_COMMAND, IDNO, 0);
  }
}

// Keys as the keyboard driver posts them to the focused window.
void PostKey(UINT vk) {
  // GetFocus sees the focus of the calling thread alone, and the target is fixed at the time of
  // posting. Wait for a focus change to happen before posting the next key.
  HWND focus = GetFocus();
  PostMessageA(focus, WM_KEYDOWN, vk, 1);
  // For a key release, bit 30 says the key was down before and bit 31 that it is going up; the low
  // word is the repeat count, 1.
  PostMessageA(focus, WM_KEYUP, vk, 1 | (1u << 30) | (1u << 31));
}
void PostAltLetter(char letter) {
  // Bit 29 says that Alt is held. The character message is posted directly, so neither the
  // keyboard state nor a translating loop is needed for the mnemonic.
  PostMessageA(GetFocus(), WM_SYSCHAR, static_cast<WPARAM>(letter), 1 | (1 << 29));
}
void PostText(const std::string& text) {
  // The cast keeps bytes above 0x7F from being sign-extended: 0xE0 is posted as 0xE0, not as
  // 0xFFFFFFE0.
  for (char c : text) PostMessageA(GetFocus(), WM_CHAR, static_cast<unsigned char>(c), 1);
}
// Posted key messages do not change the key state that GetKeyState reports, so Shift is set in
// this thread's table, where the high bit 0x80 means down. It stays down until it is cleared.
void SetShift(bool down) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = keys[VK_LSHIFT] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

std::string Text(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}
std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}
RECT PlaceInParent(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // A null source window means screen coordinates. The RECT is passed as two points, its top left
  // and bottom right corners.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}
// A control that has been given no font answers null; GetObject then fails and the zeroed LOGFONTA
// comes back, with an empty face name and height 0.
LOGFONTA FontOf(HWND window) {
  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}
// The colour a window paints its background with, read back from a bitmap.
COLORREF BackgroundOf(HWND window) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and one
  // compatible with it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  COLORREF color = GetPixel(dc, 2, 2);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return color;
}
// The brush colour a form hands to a control of the given WM_CTLCOLOR* message.
COLORREF ControlBrushColour(HWND form, UINT message, HWND control) {
  HDC dc = GetDC(control);
  // Sends the message the control would send its parent before painting. The brush remains the
  // form's, so it is read here and not deleted.
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageA(form, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  ReleaseDC(control, dc);
  LOGBRUSH logBrush{};
  GetObjectA(brush, sizeof logBrush, &logBrush);
  return logBrush.lbColor;
}
// Walks the tab stops until the first one comes round again, so a form with a single stop gives
// one id. The limit of 20 ends a walk that never gets back to its first control.
std::vector<int> TabOrder(HWND form) {
  std::vector<int> ids;
  HWND first = GetNextDlgTabItem(form, nullptr, FALSE);
  for (HWND c = first; c && ids.size() < 20;) {
    ids.push_back(GetDlgCtrlID(c));
    c = GetNextDlgTabItem(form, c, FALSE);
    if (c == first) break;
  }
  return ids;
}

// EnumChildWindows goes down through all levels, so the labels inside the About box's panel are
// collected too.
BOOL CALLBACK CollectWindow(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

// A bitmap button painted by its form into a bitmap of its size, in the given state; the
// colours of its pixels, counted.
struct TPainted {
  int Green = 0;   // the normal glyph of "&Aggiungi"
  int Shadow = 0;  // the disabled glyph and caption
  int Text = 0;    // the caption in the button-text colour
};
// Sends the form the WM_DRAWITEM that the system would send for an owner-drawn button. The state
// is an argument, so the disabled look can be painted without disabling the real button.
TPainted PaintButton(HWND form, HWND button, UINT state) {
  RECT r;
  GetClientRect(button, &r);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
  HGDIOBJ old = SelectObject(dc, bitmap);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = state;
  item.hwndItem = button;
  item.hDC = dc;
  item.rcItem = r;
  // Sent, not posted: `item` lives on this stack, and the painting is done when the call returns.
  SendMessageA(form, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  TPainted painted;
  for (int y = 0; y < r.bottom; ++y) {
    for (int x = 0; x < r.right; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      painted.Green += c == RGB(0, 128, 0);
      painted.Shadow += c == GetSysColor(COLOR_BTNSHADOW);
      painted.Text += c == GetSysColor(COLOR_BTNTEXT);
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return painted;
}

class Win32FormsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The forms hold a pointer to dialogs_ and a callback that writes to opened_, so they go
    // first, while both still exist. Shift is released here as well, for a test that stopped at a
    // failed assertion while it was down.
    forms_.reset();
    SetShift(false);
  }

  std::string Ini() const { return dir_.Path() + "/Pagevigil.ini"; }

  void Create(platform::TDialogs* dialogs) {
    TFormsOptions options;
    options.Dialogs = dialogs;
    options.OpenAddress = [this](const std::string& url) { opened_.push_back(url); };
    forms_ = std::make_unique<TWin32Forms>(dir_.Path(), options);
  }
  void Create() { Create(&dialogs_); }

  HWND Main() const { return forms_->MainWindow(); }
  HWND Filtri() const { return forms_->FFiltriWindow(); }
  HWND About() const { return forms_->AboutWindow(); }
  HWND Item(HWND form, int id) const { return GetDlgItem(form, id); }
  HWND urllist() const { return Item(Main(), F::kIdurllist); }
  // The window of a control of the design.
  HWND Designed(const design::TForm& form, const char* name) const {
    return forms_->ControlWindow(form, name);
  }
  HWND Memo() const { return Item(Filtri(), F::kIdMemo1); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    int count = static_cast<int>(SendMessageA(urllist(), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[512] = {};
      SendMessageA(urllist(), LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      lines.push_back(text);
    }
    return lines;
  }
  int Selected() const { return static_cast<int>(SendMessageA(urllist(), LB_GETCURSEL, 0, 0)); }
  void Click(HWND form, int id) { SendMessageA(Item(form, id), BM_CLICK, 0, 0); }
  void ShowMain() {
    forms_->Main().CommandGestione();
    ASSERT_TRUE(PumpUntil([this] { return GetForegroundWindow() == Main(); }));
  }
  // Opens the filter editor for the selected page (with `open`, by default a click on "&Filtri
  // Parole") and runs `inside` from its modal loop.
  void EditFilters(std::function<void()> inside, std::function<void()> open = nullptr) {
    bool shown = false;
    When([this] { return IsWindowVisible(Filtri()) && GetFocus() == Memo(); },
         [&shown, inside = std::move(inside)] {
           shown = true;
           inside();
         });
    UINT_PTR guard = SetTimer(nullptr, 0, 5000, CloseEditor);
    if (open) {
      open();
      EXPECT_TRUE(PumpUntil([&] { return shown && !IsWindowVisible(Filtri()); }, 10000));
    } else {
      Click(Main(), F::kIdFiltri);
    }
    KillTimer(nullptr, guard);
    pending.clear();
  }

  TTempDir dir_;
  TScriptedDialogs dialogs_;
  std::vector<std::string> opened_;
  std::unique_ptr<TWin32Forms> forms_;
};

TEST_F(Win32FormsTest, EveryWindowExistsHiddenFromTheStartInThisThreadOwnedByTheManagementWindow) {
  Create();
  struct TForm {
    const char* Class;
    const char* Caption;
    HWND Window;
    HWND Owner;
  };
  for (const TForm& f : {TForm{F::kMainClass, "Gestione Pagine", Main(), nullptr},
                         TForm{F::kFFiltriClass, "FFiltri", Filtri(), Main()},
                         TForm{F::kAboutClass, "About", About(), Main()}}) {
    SCOPED_TRACE(f.Caption);
    EXPECT_EQ(FindOwnWindow(f.Class, f.Caption), f.Window);
    EXPECT_FALSE(IsWindowVisible(f.Window));
    EXPECT_EQ(GetWindow(f.Window, GW_OWNER), f.Owner);
    std::vector<HWND> windows{f.Window};
    EnumChildWindows(f.Window, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    // The form itself and at least two controls.
    EXPECT_GE(windows.size(), 3u);
    for (HWND w : windows)
      EXPECT_EQ(GetWindowThreadProcessId(w, nullptr), GetCurrentThreadId()) << ClassOf(w);
  }
}

COLORREF Colour(design::TColour c) {
  return c.Source == design::TColour::TSource::ButtonFace ? GetSysColor(COLOR_BTNFACE) : RGB(c.R, c.G, c.B);
}

TEST_F(Win32FormsTest, FormsHaveTheirFramesSizesPlacesFontsAndColours) {
  Create();
  struct TForm {
    const design::TForm& Design;
    HWND Window;
    HWND Control;
  };
  for (const TForm& f :
       {TForm{design::MainForm(), Main(), urllist()}, TForm{design::FFiltriForm(), Filtri(), Memo()},
        TForm{design::AboutForm(), About(), Item(About(), IDOK)}}) {
    SCOPED_TRACE(f.Design.Caption);
    RECT client;
    GetClientRect(f.Window, &client);
    EXPECT_EQ(client.right, f.Design.ClientWidth);
    EXPECT_EQ(client.bottom, f.Design.ClientHeight);
    LONG style = GetWindowLongA(f.Window, GWL_STYLE);
    LONG exStyle = GetWindowLongA(f.Window, GWL_EXSTYLE);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_FALSE(style & WS_SYSMENU) << "no system menu, so no caption-bar buttons";
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_EQ((style & WS_THICKFRAME) != 0, f.Design.Sizeable);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    RECT frame;
    GetWindowRect(f.Window, &frame);
    EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
    EXPECT_EQ(BackgroundOf(f.Window), Colour(f.Design.Colour));
    LOGFONTA font = FontOf(f.Control);
    EXPECT_STREQ(font.lfFaceName, design::FontOf(f.Design.Face).Family);
    EXPECT_EQ(font.lfHeight, -design::kFacePixels);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
  }
  EXPECT_EQ(ControlBrushColour(Main(), WM_CTLCOLORLISTBOX, urllist()),
            Colour(design::ControlOf(design::MainForm(), "urllist").Background));
  EXPECT_EQ(ControlBrushColour(Filtri(), WM_CTLCOLOREDIT, Memo()),
            Colour(design::ControlOf(design::FFiltriForm(), "Memo1").Background));
}

TEST_F(Win32FormsTest, ControlsStandWhereTheFormsPutThemInTheirTabOrder) {
  Create();
  // Every control of the design where it puts it, with its class and caption.
  auto classOf = [](design::TKind kind) {
    switch (kind) {
      case design::TKind::ListBox:
        return "ListBox";
      case design::TKind::Memo:
        return "Edit";
      case design::TKind::Panel:
        return "TPanel";
      case design::TKind::Picture:
      case design::TKind::Label:
        return "Static";
      default:
        return "Button";
    }
  };
  for (const design::TForm* form : {&design::MainForm(), &design::FFiltriForm(), &design::AboutForm()}) {
    for (const design::TControl& c : form->Controls) {
      HWND control = Designed(*form, c.Name);
      ASSERT_TRUE(control) << c.Name;
      SCOPED_TRACE(ClassOf(control) + " " + Text(control));
      EXPECT_STRCASEEQ(ClassOf(control).c_str(), classOf(c.Kind));
      EXPECT_EQ(Text(control), c.Caption);
      RECT r = PlaceInParent(control);
      if (c.Kind == design::TKind::Label) {
        EXPECT_GE(r.left, c.Place.X);  // further right only where the caption before it is wider
        EXPECT_EQ(r.top, c.Place.Y);
        continue;
      }
      EXPECT_EQ(r.left, c.Place.X);
      EXPECT_EQ(r.top, c.Place.Y);
      EXPECT_EQ(r.right, c.Place.X + c.Place.Width);
      EXPECT_EQ(r.bottom, c.Place.Y + c.Place.Height);
    }
  }
  // The tab order is the design's.
  auto designedOrder = [this](const design::TForm& form) {
    std::vector<int> ids;
    for (const design::TControl& c : form.Controls)
      if (design::TakesFocus(c.Kind)) ids.push_back(GetDlgCtrlID(Designed(form, c.Name)));
    return ids;
  };
  EXPECT_EQ(TabOrder(Main()), designedOrder(design::MainForm()));
  EXPECT_EQ(TabOrder(Filtri()), designedOrder(design::FFiltriForm()));
  EXPECT_EQ(TabOrder(About()), designedOrder(design::AboutForm()));

  // The list: no border, the design's item height, single selection with double-click notices.
  LONG listStyle = GetWindowLongA(urllist(), GWL_STYLE);
  EXPECT_FALSE(listStyle & WS_BORDER);
  EXPECT_FALSE(GetWindowLongA(urllist(), GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
  EXPECT_TRUE(listStyle & LBS_NOTIFY);
  EXPECT_FALSE(listStyle & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL));
  EXPECT_EQ(SendMessageA(urllist(), LB_GETITEMHEIGHT, 0, 0),
            design::ControlOf(design::MainForm(), "urllist").ItemHeight);
  LONG memoStyle = GetWindowLongA(Memo(), GWL_STYLE);
  EXPECT_EQ(memoStyle & (ES_MULTILINE | ES_WANTRETURN), ES_MULTILINE | ES_WANTRETURN);
  // Enter presses the design's default button where no other has the focus.
  for (auto [form, window] :
       {std::pair{&design::FFiltriForm(), Filtri()}, std::pair{&design::AboutForm(), About()}}) {
    const int id = GetDlgCtrlID(Designed(*form, form->DefaultButton));
    EXPECT_EQ(SendMessageA(window, DM_GETDEFID, 0, 0), MAKELRESULT(id, DC_HASDEFID)) << form->Name;
  }
}

// The forms' design at 96 dpi: client sizes and the places of the controls with a size.
struct TDesign {
  int Id;  // 0: the form's client area
  int X, Y, Width, Height;
};
std::vector<TDesign> DesignOf(const TWin32Forms& forms, const design::TForm& form) {
  std::vector<TDesign> designed{{0, 0, 0, form.ClientWidth, form.ClientHeight}};
  for (const design::TControl& c : form.Controls)
    if (c.Place.Width > 0)
      designed.push_back({GetDlgCtrlID(forms.ControlWindow(form, c.Name)), c.Place.X, c.Place.Y,
                          c.Place.Width, c.Place.Height});
  return designed;
}

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// A control's caption as its font draws it (mnemonic marks left out).
SIZE CaptionSize(HWND control) {
  const std::string text = Text(control);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return {r.right - r.left, r.bottom - r.top};
}

// Every figure of `design` at `dpi` as the system's dialogs scale theirs (MulDiv), the fonts
// made for that dpi, and every caption within its control.
void ExpectScaled(HWND form, const std::vector<TDesign>& design, int dpi) {
  auto S = [dpi](int v) { return MulDiv(v, dpi, 96); };
  for (const TDesign& d : design) {
    if (d.Id == 0) {
      RECT client;
      GetClientRect(form, &client);
      EXPECT_EQ(client.right, S(d.Width));
      EXPECT_EQ(client.bottom, S(d.Height));
      continue;
    }
    HWND control = GetDlgItem(form, d.Id);
    if (!control && d.Id == F::kIdProgramIcon) control = GetDlgItem(GetDlgItem(form, F::kIdPanel1), d.Id);
    ASSERT_NE(control, nullptr) << d.Id;
    SCOPED_TRACE(Text(control) + " " + std::to_string(d.Id));
    const RECT r = PlaceInParent(control);
    EXPECT_EQ(r.left, S(d.X));
    EXPECT_EQ(r.top, S(d.Y));
    EXPECT_EQ(r.right, S(d.X) + S(d.Width));
    EXPECT_EQ(r.bottom, S(d.Y) + S(d.Height));
    // The panel and the picture draw no text.
    if (ClassOf(control) != "TPanel" && d.Id != F::kIdProgramIcon) {
      EXPECT_EQ(FontOf(control).lfHeight, -MulDiv(design::kFacePoints, dpi, 72));
    }
    if (ClassOf(control) == "Button") {
      const SIZE caption = CaptionSize(control);
      EXPECT_LE(caption.cx + S(6), r.right - r.left) << "the caption fits inside the button's frame";
      EXPECT_LE(caption.cy, r.bottom - r.top);
    }
  }
}

// The About box's labels: each as wide as its text in its own font, each value right of its
// caption, all inside the panel.
void ExpectLabelsFit(HWND about) {
  HWND panel = GetDlgItem(about, F::kIdPanel1);
  RECT inside;
  GetClientRect(panel, &inside);
  const std::pair<int, int> pairs[] = {
      {F::kIdProductName, F::kIdLabel2}, {F::kIdVersion, F::kIdLabel3}, {F::kIdLabel1, F::kIdLabel4}};
  for (const auto& [captionId, valueId] : pairs) {
    for (int id : {captionId, valueId}) {
      HWND label = GetDlgItem(panel, id);
      SCOPED_TRACE(Text(label));
      const RECT r = PlaceInParent(label);
      const SIZE text = CaptionSize(label);
      EXPECT_GE(r.right - r.left, text.cx);
      EXPECT_GE(r.bottom - r.top, text.cy);
      EXPECT_LE(r.right, inside.right);
    }
    EXPECT_GE(PlaceInParent(GetDlgItem(panel, valueId)).left,
              PlaceInParent(GetDlgItem(panel, captionId)).right)
        << Text(GetDlgItem(panel, valueId));
  }
}

// The list's rows: as high as the design's item height scaled, and never lower than its font.
void ExpectRowsHoldTheirText(HWND list, int dpi) {
  HDC dc = GetDC(list);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  const LRESULT height = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
  EXPECT_EQ(height,
            std::max<LRESULT>(MulDiv(design::ControlOf(design::MainForm(), "urllist").ItemHeight, dpi, 96),
                              tm.tmHeight));
  EXPECT_GE(height, tm.tmHeight) << "rows overlap";
}

// At the dpi the fonts are made for: 96 here, 120 and 144 in runs of their own with the
// prefix's LogPixels set so.
TEST_F(Win32FormsTest, FormsScaleWithTheDpiTheirFontsAreMadeFor) {
  if (!testsupport::InRunAgain()) {
    for (int dpi : {120, 144})
      EXPECT_EQ(testsupport::RunAgain("Win32FormsTest.FormsScaleWithTheDpiTheirFontsAreMadeFor", {dpi}), 0)
          << dpi;
  }
  WriteBytes(Ini(), kThreePages);
  Create();
  const int dpi = ScreenDpi();
  std::printf("[ measured ] forms at %d dpi\n", dpi);
  ExpectScaled(Main(), DesignOf(*forms_, design::MainForm()), dpi);
  ExpectScaled(Filtri(), DesignOf(*forms_, design::FFiltriForm()), dpi);
  ExpectScaled(About(), DesignOf(*forms_, design::AboutForm()), dpi);
  ExpectLabelsFit(About());
  ExpectRowsHoldTheirText(urllist(), dpi);
  // Resized at this dpi, the list and the buttons still follow their sides.
  RECT frame;
  GetWindowRect(Main(), &frame);
  SetWindowPos(Main(), nullptr, 0, 0, frame.right - frame.left + 100, frame.bottom - frame.top + 50,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT close = PlaceInParent(Item(Main(), F::kIdChiudi));
  const design::TRect chiudi = design::ControlOf(design::MainForm(), "BitBtn2").Place;
  const design::TRect list = design::ControlOf(design::MainForm(), "urllist").Place;
  EXPECT_EQ(close.left, MulDiv(chiudi.X, dpi, 96) + 100);
  EXPECT_EQ(PlaceInParent(urllist()).right, MulDiv(list.X, dpi, 96) + MulDiv(list.Width, dpi, 96) + 100);
}

// A per-monitor aware host's window moved to a monitor of another dpi: the form's fonts and
// figures follow it there.
TEST_F(Win32FormsTest, AFormLaysItselfOutAgainWhenItsDpiChanges) {
  Create();
  for (int dpi : {144, 120, ScreenDpi()}) {
    SCOPED_TRACE(dpi);
    RECT frame;
    GetWindowRect(Filtri(), &frame);
    RECT wanted{0, 0, MulDiv(design::FFiltriForm().ClientWidth, dpi, 96),
                MulDiv(design::FFiltriForm().ClientHeight, dpi, 96)};
    AdjustWindowRectEx(&wanted, GetWindowLongA(Filtri(), GWL_STYLE), FALSE,
                       GetWindowLongA(Filtri(), GWL_EXSTYLE));
    OffsetRect(&wanted, frame.left - wanted.left, frame.top - wanted.top);
    // The system's suggestion: the frame for the client size at the new dpi.
    SendMessageA(Filtri(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&wanted));
    ExpectScaled(Filtri(), DesignOf(*forms_, design::FFiltriForm()), dpi);
    SendMessageA(Main(), 0x02E0, MAKEWPARAM(dpi, dpi), 0);
    ExpectRowsHoldTheirText(urllist(), dpi);
    EXPECT_EQ(FontOf(Item(Main(), F::kIdAggiungi)).lfHeight, -MulDiv(design::kFacePoints, dpi, 72));
  }
}

TEST_F(Win32FormsTest, BitmapButtonsShowTheNormalOrTheDisabledImageOfTheirGlyph) {
  Create();
  HWND add = Item(Main(), F::kIdAggiungi);
  TPainted normal = PaintButton(Main(), add, 0);
  TPainted disabled = PaintButton(Main(), add, ODS_DISABLED);
  EXPECT_GT(normal.Green, 20) << "the green cross";
  EXPECT_GT(normal.Text, 20) << "the caption";
  EXPECT_EQ(disabled.Green, 0);
  // An enabled button can have shadow-coloured pixels too, in its edge, so the disabled one is
  // measured against it and not against zero.
  EXPECT_GT(disabled.Shadow, normal.Shadow + 20) << "the cross and the caption in the shadow colour";
}

TEST_F(Win32FormsTest, CheckTimerTicksFromTheHostsPlainLoop) {
  Create();
  int ticks = 0;
  forms_->chtim().SetOnTimer([&] { ++ticks; });
  forms_->chtim().SetInterval(20);
  forms_->chtim().SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }));
  forms_->chtim().SetEnabled(false);
  // A tick may already be on its way when the timer is disabled; it is let through before the
  // count is taken.
  Pump(30);
  int stopped = ticks;
  Pump(100);
  EXPECT_EQ(ticks, stopped);
}

TEST_F(Win32FormsTest, AboutBoxShowsNameAndVersionInBoldBesideTheirCaptions) {
  Create();
  HWND panel = Item(About(), F::kIdPanel1);
  for (const design::TControl& l : design::AboutForm().Controls) {
    if (l.Kind != design::TKind::Label) continue;
    HWND label = Designed(design::AboutForm(), l.Name);
    ASSERT_TRUE(label) << l.Caption;
    EXPECT_EQ(GetParent(label), panel) << l.Caption;
    EXPECT_EQ(Text(label), l.Caption);
    RECT r = PlaceInParent(label);
    EXPECT_GE(r.left, l.Place.X) << l.Caption;  // further right only where the caption is wider
    EXPECT_EQ(r.top, l.Place.Y) << l.Caption;
    EXPECT_EQ(FontOf(label).lfWeight, design::FontOf(l.Face).Bold ? FW_BOLD : FW_NORMAL) << l.Caption;
    EXPECT_STREQ(FontOf(label).lfFaceName, design::FontOf(l.Face).Family);
  }
  RECT caption = PlaceInParent(GetDlgItem(panel, F::kIdProductName));
  EXPECT_LT(caption.right, PlaceInParent(GetDlgItem(panel, F::kIdLabel2)).left);
  HWND picture = GetDlgItem(panel, F::kIdProgramIcon);
  EXPECT_TRUE(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  RECT place = PlaceInParent(picture);
  const design::TRect designed = design::ControlOf(design::AboutForm(), "ProgramIcon").Place;
  EXPECT_EQ(place.left, designed.X);
  EXPECT_EQ(place.right - place.left, designed.Width);
  EXPECT_EQ(place.bottom - place.top, designed.Height);

  // Shown in front, not modal; OK (or Enter) hides it, Esc does not.
  forms_->Main().CommandAbout();
  ASSERT_TRUE(PumpUntil([this] { return GetForegroundWindow() == About(); }));
  EXPECT_TRUE(IsWindowEnabled(Main()));
  PostKey(VK_ESCAPE);
  Pump(100);
  EXPECT_TRUE(IsWindowVisible(About()));
  PostKey(VK_RETURN);
  EXPECT_TRUE(PumpUntil([this] { return !IsWindowVisible(About()); }));
  forms_->Main().CommandAbout();
  ASSERT_TRUE(PumpUntil([this] { return GetForegroundWindow() == About(); }));
  Click(About(), IDOK);
  EXPECT_FALSE(IsWindowVisible(About()));
}

TEST_F(Win32FormsTest, ButtonsAddRemoveOpenAndClose) {
  WriteBytes(Ini(), kThreePages);
  Create();
  ShowMain();
  EXPECT_FALSE(forms_->chtim().Enabled());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"http://seven.example/", "http://three.example/a|b",
                                               "http://nine.example/"}));
  EXPECT_EQ(Selected(), 0);

  dialogs_.Answers = {std::string(" new.example/ ")};
  Click(Main(), F::kIdAggiungi);
  ASSERT_EQ(dialogs_.Inputs.size(), 1u);
  EXPECT_EQ(dialogs_.Inputs[0].Caption, "Nuovo URL");
  EXPECT_EQ(Lines().size(), 4u);
  EXPECT_EQ(PagineKeys(Ini()).size(), 4u);
  EXPECT_EQ(Selected(), 3);
  EXPECT_EQ(Lines()[3], "https://new.example/");

  // Asked first; No (the default) keeps the page, Yes removes it and the next page takes the
  // selection.
  SendMessageA(urllist(), LB_SETCURSEL, 1, 0);
  Click(Main(), F::kIdRimuovi);
  ASSERT_EQ(dialogs_.Questions.size(), 1u);
  EXPECT_NE(dialogs_.Questions[0].Text.find("http://three.example/a|b"), std::string::npos);
  EXPECT_EQ(Lines().size(), 4u);
  dialogs_.Confirms = {true};
  Click(Main(), F::kIdRimuovi);
  EXPECT_EQ(PagineKeys(Ini()), (std::vector<std::string>{"URL7", "URL9", PagineKeys(Ini()).back()}));
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Selected(), 1);

  // A double click on an item opens its address; one beside the items opens nothing.
  auto doubleClick = [this](LPARAM at) {
    SendMessageA(urllist(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(urllist(), WM_LBUTTONUP, 0, at);
    SendMessageA(urllist(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageA(urllist(), WM_LBUTTONUP, 0, at);
    PumpOnce();
  };
  RECT item;
  SendMessageA(urllist(), LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
  doubleClick(MAKELPARAM(item.left + 5, item.bottom + 30));
  EXPECT_TRUE(opened_.empty());
  SendMessageA(urllist(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
  doubleClick(MAKELPARAM(item.left + 5, item.top + 5));
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://nine.example/"}));

  // An address already listed is refused and its page selected; a refused one comes back in
  // the box as typed.
  dialogs_.Answers = {std::string("HTTP://SEVEN.example/"), std::string("htp://x/"), std::nullopt};
  Click(Main(), F::kIdAggiungi);
  EXPECT_EQ(Selected(), 0);
  Click(Main(), F::kIdAggiungi);
  ASSERT_EQ(dialogs_.Inputs.size(), 4u);
  EXPECT_EQ(dialogs_.Inputs[3].Shown, "htp://x/");
  EXPECT_EQ(dialogs_.Errors.size(), 2u);
  EXPECT_EQ(Lines().size(), 3u);

  Click(Main(), F::kIdChiudi);
  EXPECT_FALSE(IsWindowVisible(Main()));
  EXPECT_TRUE(forms_->chtim().Enabled());
}

// A page whose last check failed carries the mark (a red disc drawn at the item's left), and
// its hint, the reason and the times, shows for the page the keyboard selects and for the
// page the mouse points at.
TEST_F(Win32FormsTest, FailingPagesAreMarkedAndTheirHintShows) {
  const char* server = std::getenv("PV_TEST_SERVER");
  ASSERT_NE(server, nullptr) << "PV_TEST_SERVER must name the test server (tools/run-tests.sh starts it)";
  WriteBytes(Ini(), std::string("[PAGINE]\r\nURL1=") + server + "/agent\r\nURL2=http://127.0.0.1:1/\r\n");
  Create();
  ShowMain();
  forms_->Main().CommandCheck();
  auto hint = [] {
    HWND window = FindWindowA(F::kHintClass, nullptr);
    char text[1024] = {};
    if (window && IsWindowVisible(window)) GetWindowTextA(window, text, sizeof text);
    return std::string(text);
  };
  // The design's mark as drawn at the list's dpi: `at` a pixel of its picture, or where the
  // row's first ink after it is.
  const design::TPicture& picture = design::FailingMark();
  const design::TColour disc = picture.Figures.front().Fill;
  const COLORREF red = RGB(disc.R, disc.G, disc.B);
  struct TShown {
    COLORREF Colour;
    int Ink;           // the first column after the mark that is not the row's background
    int TextLeft;      // where the design puts the address
    bool FailingText;  // some of the address is in the failing colour
  };
  auto shown = [&](int row, design::TPoint at) {
    RECT item;
    SendMessageA(urllist(), LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&item));
    RedrawWindow(urllist(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(urllist());
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    auto scale = [dpi](double v) { return static_cast<int>(v * dpi / 96); };
    const int left = item.left + MulDiv(design::kMarkLeft, dpi, 96);
    const int width = MulDiv(picture.Width, dpi, 96);
    const int top = item.top + (item.bottom - item.top - MulDiv(picture.Height, dpi, 96)) / 2;
    TShown result{GetPixel(dc, left + scale(at.X + 0.5), top + scale(at.Y + 0.5)), -1,
                  left + width + MulDiv(design::kMarkGap, dpi, 96), false};
    const design::TColour text = design::kFailingText;
    const COLORREF background = GetPixel(dc, item.right - 2, item.top + 1);
    for (int x = left + width; x < item.right && result.Ink < 0; ++x)
      for (int y = item.top; y < item.bottom && result.Ink < 0; ++y)
        if (GetPixel(dc, x, y) != background) result.Ink = x;
    for (int x = result.TextLeft; x < std::min<int>(item.right, result.TextLeft + 120); ++x)
      for (int y = item.top; y < item.bottom; ++y)
        result.FailingText = result.FailingText || GetPixel(dc, x, y) == RGB(text.R, text.G, text.B);
    ReleaseDC(urllist(), dc);
    return result;
  };
  auto markColour = [&](int row) { return shown(row, {3, 5}).Colour; };
  ASSERT_TRUE(PumpUntil([&] { return !forms_->Main().Cycle().Running() && markColour(1) == red; }, 10000));
  // Each figure of the "!" white where it starts and ends.
  for (const design::TFigure& bang : picture.Figures.subspan(1))
    for (const design::TPoint at : {bang.Points[0], design::TPoint{bang.Points[0].X, bang.Points[1].Y - 1}})
      EXPECT_EQ(shown(1, at).Colour, RGB(255, 255, 255)) << at.X << "," << at.Y;
  const TShown failing = shown(1, {3, 5});
  EXPECT_GE(failing.Ink, failing.TextLeft);
  EXPECT_LE(failing.Ink, failing.TextLeft + 2);
  EXPECT_TRUE(failing.FailingText);
  EXPECT_FALSE(shown(0, {3, 5}).FailingText);
  SendMessageA(urllist(), LB_SETCURSEL, 1, 0);  // the mark shows on a selected item too
  EXPECT_EQ(markColour(1), red);
  SendMessageA(urllist(), LB_SETCURSEL, 0, 0);
  EXPECT_NE(markColour(0), red);

  SetFocus(urllist());
  PostMessageA(urllist(), WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_TRUE(PumpUntil([&] {
    return hint().rfind("Non funziona: connessione rifiutata\nNon funziona dal ", 0) == 0;
  })) << hint();
  EXPECT_NE(hint().find("\nUltimo controllo: "), std::string::npos) << hint();

  RECT first;
  SendMessageA(urllist(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  PostMessageA(urllist(), WM_MOUSEMOVE, 0, MAKELPARAM(first.left + 30, first.top + 5));
  EXPECT_TRUE(PumpUntil([&] { return hint().rfind("Funziona\nUltimo controllo: ", 0) == 0; })) << hint();
  PostMessageA(urllist(), WM_MOUSELEAVE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return hint().empty(); }));
}

TEST_F(Win32FormsTest, ManagementWindowFollowsTheKeyboardWithoutTheHostsHelp) {
  WriteBytes(Ini(), kThreePages);
  Create();
  ShowMain();
  EXPECT_EQ(GetFocus(), Item(Main(), F::kIdAggiungi));

  // Tab walks the tab order and wraps; Shift+Tab walks it back.
  const int order[] = {F::kIdFiltri, F::kIdRimuovi, F::kIdChiudi, F::kIdurllist, F::kIdAggiungi};
  for (int id : order) {
    PostKey(VK_TAB);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Item(Main(), id); })) << id;
  }
  SetShift(true);
  PostKey(VK_TAB);
  // Stops here when it fails: Enter below would open the filter editor from a wrong focus and
  // wait in its modal loop.
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == urllist(); }, 3000)) << "Shift+Tab did not walk back";
  SetShift(false);

  // Enter in the list opens the selected page; on a focused button it presses it.
  SendMessageA(urllist(), LB_SETCURSEL, 2, 0);
  PostKey(VK_RETURN);
  EXPECT_TRUE(PumpUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://nine.example/"}));
  EXPECT_EQ(Lines().size(), 3u);
  SendMessageA(urllist(), LB_SETCURSEL, 0, 0);
  SetFocus(Item(Main(), F::kIdRimuovi));
  dialogs_.Confirms = {true};
  PostKey(VK_RETURN);
  EXPECT_TRUE(PumpUntil([&] { return Lines().size() == 2u; }));
  EXPECT_EQ(opened_.size(), 1u);

  // Alt+A is "&Aggiungi", wherever the focus is.
  SetFocus(urllist());
  dialogs_.Answers = {std::nullopt};
  PostAltLetter('a');
  EXPECT_TRUE(PumpUntil([&] { return dialogs_.Inputs.size() == 1u; }));
  EXPECT_EQ(Lines().size(), 2u) << "cancelled: nothing added";

  // Esc is "&Chiudi": the window goes and the timer comes back on.
  PostKey(VK_ESCAPE);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(Main()); }));
  EXPECT_TRUE(forms_->chtim().Enabled());
}

// Fifty pages, more than the list shows: the page just added, and the one that takes a removed
// page's row, are selected and in view.
TEST_F(Win32FormsTest, SelectionKeepsTheUsersPlaceOnALongList) {
  std::string ini = "[PAGINE]\r\n";
  for (int i = 0; i < 50; ++i)
    ini += "URL" + std::to_string(1000 + i) + "=http://p" + std::to_string(i) + ".example/\r\n";
  WriteBytes(Ini(), ini);
  Create();
  ShowMain();
  RECT client;
  GetClientRect(urllist(), &client);
  const int rows = client.bottom / 13;
  ASSERT_LT(rows, 50);
  auto inView = [&](int row) {
    const int top = static_cast<int>(SendMessageA(urllist(), LB_GETTOPINDEX, 0, 0));
    return Selected() == row && row >= top && row < top + rows;
  };

  dialogs_.Answers = {std::string("http://new.example/")};
  Click(Main(), F::kIdAggiungi);
  ASSERT_EQ(Lines().size(), 51u);
  EXPECT_EQ(Lines()[50], "http://new.example/");
  EXPECT_TRUE(inView(50)) << Selected();

  SendMessageA(urllist(), LB_SETCURSEL, 5, 0);
  dialogs_.Confirms = {true};
  Click(Main(), F::kIdRimuovi);
  EXPECT_EQ(Lines()[5], "http://p6.example/");
  EXPECT_TRUE(inView(5)) << Selected();

  SendMessageA(urllist(), LB_SETCURSEL, 49, 0);
  dialogs_.Confirms = {true};
  Click(Main(), F::kIdRimuovi);
  ASSERT_EQ(Lines().size(), 49u);
  EXPECT_TRUE(inView(48)) << Selected();
}

// The real question before a removal: owned by the management window, No the default button
// (it has the focus), so Enter keeps the page; Yes removes it; the forms' end answers an open one No.
TEST_F(Win32FormsTest, TheRealQuestionBeforeARemovalDefaultsToNo) {
  WriteBytes(Ini(), kThreePages);
  Create(nullptr);  // the forms' own Win32 dialogs
  ShowMain();
  auto question = [] { return FindOwnWindow("#32770", "Rimuovi pagina"); };
  HWND owner = nullptr;
  int focused = 0;
  std::string text;
  When([&] { return question() != nullptr && GetFocus() != nullptr; },
       [&] {
         HWND box = question();
         owner = GetWindow(box, GW_OWNER);
         focused = GetDlgCtrlID(GetFocus());
         for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
           if (Text(child).find("http://") != std::string::npos) text = Text(child);
         PostKey(VK_RETURN);
       });
  SendMessageA(urllist(), LB_SETCURSEL, 1, 0);
  Click(Main(), F::kIdRimuovi);
  EXPECT_EQ(owner, Main());
  EXPECT_EQ(focused, IDNO);
  EXPECT_NE(text.find("http://three.example/a|b"), std::string::npos) << text;
  EXPECT_EQ(Lines().size(), 3u);

  When([&] { return question() != nullptr; },
       [&] { PostMessageA(question(), WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0); });
  Click(Main(), F::kIdRimuovi);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"http://seven.example/", "http://nine.example/"}));

  // A question the forms' end left open is answered after a while, failing the test, so that
  // it does not hang.
  When([&] { return question() != nullptr; }, [&] { forms_->Close(); });
  questionLeftOpen = false;
  UINT_PTR guard = SetTimer(nullptr, 0, 3000, AnswerLeftQuestion);
  Click(Main(), F::kIdRimuovi);
  KillTimer(nullptr, guard);
  EXPECT_FALSE(questionLeftOpen);
  EXPECT_EQ(question(), nullptr);
  EXPECT_EQ(PagineKeys(Ini()), (std::vector<std::string>{"URL7", "URL9"}));
}

TEST_F(Win32FormsTest, FilterEditorIsModalTakesEnterAsALineAndSavesTheMemosBytes) {
  WriteBytes(Ini(), kThreePages);
  Create();
  ShowMain();
  // The filter file is named after the page's key. The editor opens for the selected page, here
  // the first in the list, which is URL7.
  const std::string file = dir_.Path() + "//PagevigilPages/URL7.flt";
  bool ownerDisabled = false;
  bool inFront = false;
  EditFilters([&] {
    // Noted while the editor is open, because the owner is enabled again by the time EditFilters
    // returns.
    ownerDisabled = !IsWindowEnabled(Main());
    inFront = GetForegroundWindow() == Filtri();
    PostText("foo");
    PostKey(VK_RETURN);  // a new line, not "&Salva", the default button
    // "foo" and the CR LF of Enter make 5 characters, and "bar" brings them to 8. Each step waits
    // for the text before it, so Alt+S cannot save a memo that is still being filled.
    When([&] { return GetWindowTextLengthA(Memo()) == 5; },
         [&] {
           PostText("bar");
           When([&] { return GetWindowTextLengthA(Memo()) == 8; }, [] { PostAltLetter('s'); });
         });
  });
  // Back here once the editor closed.
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(inFront);
  EXPECT_FALSE(IsWindowVisible(Filtri()));
  EXPECT_TRUE(IsWindowEnabled(Main()));
  EXPECT_EQ(ReadBytes(file), std::optional<std::string>("foo\r\nbar"));

  // A file with LF line ends loads as lines; Esc in the memo closes it without a save; Tab
  // leaves the memo for "&Salva" and Enter there saves the lines back with CR LF.
  WriteBytes(file, "one\ntwo\n");
  std::string shown;
  EditFilters([&] {
    shown = Text(Memo());
    PostKey(VK_ESCAPE);
  });
  EXPECT_EQ(shown, "one\r\ntwo\r\n");
  EXPECT_EQ(ReadBytes(file), std::optional<std::string>("one\ntwo\n"));
  HWND focusAfterTab = nullptr;
  EditFilters([&] {
    PostKey(VK_TAB);
    When([&] { return GetFocus() != Memo(); },
         [&] {
           focusAfterTab = GetFocus();
           PostKey(VK_RETURN);
         });
  });
  EXPECT_EQ(focusAfterTab, Item(Filtri(), F::kIdSalva));
  EXPECT_EQ(ReadBytes(file), std::optional<std::string>("one\r\ntwo\r\n"));

  // Opened from the keyboard (Alt+F), the editor still has its keys.
  SetFocus(urllist());
  EditFilters(
      [&] {
        // The memo opens with the two lines saved before, so it is emptied first and the length of
        // 1 below counts the typed letter alone.
        SetWindowTextA(Memo(), "");
        PostText("x");
        When([&] { return GetWindowTextLengthA(Memo()) == 1; }, [] { PostAltLetter('s'); });
      },
      [] { PostAltLetter('f'); });
  EXPECT_EQ(ReadBytes(file), std::optional<std::string>("x"));

  // "&Chiudi" writes nothing.
  EditFilters([&] {
    SetWindowTextA(Memo(), "changed");
    Click(Filtri(), F::kIdFiltriChiudi);
  });
  EXPECT_EQ(ReadBytes(file), std::optional<std::string>("x"));
}

// While the filter editor holds the management window disabled, keys that reach that window
// do nothing: Esc does not hide it, Alt+R removes no page.
TEST_F(Win32FormsTest, KeysOfTheDisabledManagementWindowDoNothing) {
  WriteBytes(Ini(), kThreePages);
  Create();
  ShowMain();
  const auto before = ReadBytes(Ini());
  bool disabled = false, stillShown = false;
  EditFilters([&] {
    disabled = !IsWindowEnabled(Main());
    PostMessageA(urllist(), WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageA(urllist(), WM_KEYUP, VK_ESCAPE, 1 | (1u << 30) | (1u << 31));
    PostMessageA(urllist(), WM_SYSCHAR, 'r', 1 | (1 << 29));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    When([until] { return std::chrono::steady_clock::now() > until; },
         [&] {
           stillShown = IsWindowVisible(Main()) != FALSE;
           PostKey(VK_ESCAPE);  // in the memo: the editor closes
         });
  });
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(stillShown);
  EXPECT_TRUE(IsWindowVisible(Main()));
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_EQ(ReadBytes(Ini()), before);
}

TEST_F(Win32FormsTest, ManagementWindowKeepsItsListAndButtonsAnchoredWhenResized) {
  Create();
  RECT frame;
  GetWindowRect(Main(), &frame);
  SetWindowPos(Main(), nullptr, 0, 0, frame.right - frame.left + 100, frame.bottom - frame.top + 50,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (const char* name : {"urllist", "Aggiungi", "Filtri", "BitBtn1", "BitBtn2"}) {
    const design::TControl& c = design::ControlOf(design::MainForm(), name);
    const design::TRect place = design::Follow(c.Place, c.Anchors, 100, 50);
    RECT r = PlaceInParent(Designed(design::MainForm(), name));
    EXPECT_EQ(r.left, place.X) << name;
    EXPECT_EQ(r.top, place.Y) << name;
    EXPECT_EQ(r.right - r.left, place.Width) << name;
    EXPECT_EQ(r.bottom - r.top, place.Height) << name;
  }
  // Never so small that a button is cut.
  SetWindowPos(Main(), nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client;
  GetClientRect(Main(), &client);
  EXPECT_EQ(client.right, design::MainForm().MinimumWidth);
  EXPECT_EQ(client.bottom, design::MainForm().MinimumHeight);
  for (const char* name : {"Aggiungi", "Filtri", "BitBtn1", "BitBtn2"}) {
    RECT r = PlaceInParent(Designed(design::MainForm(), name));
    EXPECT_GE(r.left, 0) << name;
    EXPECT_LE(r.right, client.right) << name;
    EXPECT_LE(r.bottom, client.bottom) << name;
  }
  EXPECT_GT(PlaceInParent(urllist()).right, PlaceInParent(urllist()).left);
}

TEST_F(Win32FormsTest, RealInputBoxesAnswerTheManagementWindow) {
  Create(nullptr);  // the forms' own Win32 dialogs
  ShowMain();
  auto box = [](const char* caption) {
    return [caption] { return FindOwnWindow("#32770", caption) != nullptr; };
  };
  auto answer = [](const char* caption, const char* text, int button) {
    // Captures the pointers and not the text, which is enough for the string literals passed here.
    return [=] {
      HWND dialog = FindOwnWindow("#32770", caption);
      SetDlgItemTextA(dialog, 100, text);
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    };
  };
  // Queued before the click: the input box runs its own modal loop inside it, and that loop's
  // timer messages find and answer the box.
  When(box("Nuovo URL"), answer("Nuovo URL", "http://typed.example/", IDOK));
  Click(Main(), F::kIdAggiungi);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"http://typed.example/"}));

  When(box("Nuovo URL"), answer("Nuovo URL", "http://cancelled.example/", IDCANCEL));
  Click(Main(), F::kIdAggiungi);
  EXPECT_EQ(Lines().size(), 1u);

  std::string prompt;
  When(box("Tempo di controllo"), [&] {
    HWND dialog = FindOwnWindow("#32770", "Tempo di controllo");
    prompt = Text(GetDlgItem(dialog, 101));
    // `answer` returns a function for When; the last pair of parentheses runs it at once, after
    // the prompt has been read.
    answer("Tempo di controllo", "30", IDOK)();
  });
  forms_->Main().CommandFrequenza();
  EXPECT_EQ(prompt, "Inserisci tempo in secondi (corrente: 600)");
  // The box takes seconds and the timer milliseconds, so 30 becomes 30000.
  EXPECT_EQ(forms_->chtim().Interval(), 30000u);
}

// Under a window manager (tests/win32/ui/under-window-manager.sh runs this with openbox), the
// activation goes back to the management window when a box over it closes, not to the host's
// window behind it, so that the next keys reach the management window.
TEST_F(Win32FormsTest, TheManagementWindowIsActiveAgainAfterEachBoxOverItUnderAWindowManager) {
  if (!std::getenv("PV_WINDOW_MANAGER")) GTEST_SKIP() << "for a display with a window manager";
  WriteBytes(Ini(), kThreePages);
  HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 600, 400,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  SetForegroundWindow(host);
  PumpUntil([&] { return GetForegroundWindow() == host; });
  Create(nullptr);  // the real input box
  ShowMain();
  auto backOnMain = [this] { return PumpUntil([this] { return GetForegroundWindow() == Main(); }, 3000); };
  When([] { return FindOwnWindow("#32770", "Nuovo URL") != nullptr; },
       [] { PostMessageA(FindOwnWindow("#32770", "Nuovo URL"), WM_COMMAND, IDCANCEL, 0); });
  Click(Main(), F::kIdAggiungi);
  EXPECT_TRUE(backOnMain()) << "after the input box";
  EditFilters([this] { Click(Filtri(), F::kIdFiltriChiudi); });
  EXPECT_TRUE(backOnMain()) << "after the filter editor";
  DestroyWindow(host);
}

// Runs a shell command on the X side (Wine starts Unix programs too) and gives what it printed,
// this thread's messages running meanwhile; empty when it did not finish in time.
std::string RunOnX(const std::string& command) {
  const std::string out = "/tmp/pv-xprobe-" + std::to_string(GetCurrentProcessId());
  std::string line = "sh -c \"" + command + " >" + out + ".part 2>&1; mv " + out + ".part " + out + "\"";
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                      &process))
    return "cannot start sh: error " + std::to_string(GetLastError());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::string windowsName = "Z:" + out;
  for (char& c : windowsName) c = c == '/' ? '\\' : c;
  PumpUntil([&] { return GetFileAttributesA(windowsName.c_str()) != INVALID_FILE_ATTRIBUTES; });
  std::string text = ReadBytes(windowsName).value_or("");
  DeleteFileA(windowsName.c_str());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// With Wine's windows unmanaged on a display whose window manager had given the keyboard to
// another program (tests/win32/ui/under-window-manager.sh runs this with openbox and xmessage):
// when a box or the filter editor closes, the X keyboard focus comes back to the management
// window, with the control that had the focus, and a key typed then reaches it.
TEST_F(Win32FormsTest, TheKeysAfterABoxOrTheEditorClosesReachTheManagementWindowWithUnmanagedWindows) {
  if (!std::getenv("PV_X_FOCUS_PROBE")) GTEST_SKIP() << "for unmanaged windows under a window manager";
  WriteBytes(Ini(),
             "[PAGINE]\r\nURL1=http://uno.example/\r\nURL2=http://due.example/\r\nURL3=http://tre.example/"
             "\r\nURL4=http://quattro.example/\r\nURL5=http://cinque.example/\r\n");
  Create(nullptr);  // the forms' own Win32 dialogs
  ShowMain();
  SendMessageA(urllist(), LB_SETCURSEL, 0, 0);
  ASSERT_EQ(RunOnX("xdotool getwindowfocus getwindowname"), "Gestione Pagine") << "not focused at the start";
  // The X focus, and a Tab typed on the X side moving the focus to the next control.
  auto keysReachMain = [this](HWND focused, const char* after) {
    Pump(300);
    EXPECT_EQ(GetActiveWindow(), Main()) << after;
    EXPECT_EQ(GetFocus(), focused) << after;
    EXPECT_EQ(RunOnX("xdotool getwindowfocus getwindowname"), "Gestione Pagine") << after;
    const HWND next = GetNextDlgTabItem(Main(), GetFocus(), FALSE);
    RunOnX("xdotool key Tab");
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == next; }, 2000)) << "the key was lost " << after;
  };
  auto answer = [](const char* caption, int button) {
    When(
        [caption] {
          return FindOwnWindow("#32770", caption) &&
                 GetForegroundWindow() == FindOwnWindow("#32770", caption);
        },
        [caption, button] { PostMessageA(FindOwnWindow("#32770", caption), WM_COMMAND, button, 0); });
  };
  // Each from the control the user worked in: a button pressed, or the list for the error box.
  answer("Rimuovi pagina", IDNO);
  SetFocus(Item(Main(), F::kIdRimuovi));
  Click(Main(), F::kIdRimuovi);
  keysReachMain(Item(Main(), F::kIdRimuovi), "after the question");

  answer("Nuovo URL", IDCANCEL);
  SetFocus(Item(Main(), F::kIdAggiungi));
  Click(Main(), F::kIdAggiungi);
  keysReachMain(Item(Main(), F::kIdAggiungi), "after the input box");

  platform::TWin32Dialogs boxes(Main());
  answer("ui_forms_gtest", IDOK);  // the error box has the program's name
  SetFocus(urllist());
  boxes.ShowError("Indirizzo non valido");
  keysReachMain(urllist(), "after the error box");

  SetFocus(Item(Main(), F::kIdFiltri));
  EditFilters([this] { Click(Filtri(), F::kIdFiltriChiudi); });
  keysReachMain(Item(Main(), F::kIdFiltri), "after the filter editor");
}

TEST_F(Win32FormsTest, QuitAndCloseEndTheModalEditorAndTheFormsCanBeMadeAgain) {
  WriteBytes(Ini(), kThreePages);
  Create();
  ShowMain();
  // The host quitting ends the editor's loop; the quit goes on to the host's loop.
  EditFilters([] { PostQuitMessage(7); });
  EXPECT_FALSE(IsWindowVisible(Filtri()));
  EXPECT_TRUE(IsWindowEnabled(Main()));
  MSG quit{};
  // The modal loop took the quit message, so it must have posted it again with the same exit code.
  // Removing it here keeps it from ending the loops that follow.
  EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 7u);

  // Close is called from within the editor's modal loop, so the loop has to end and unwind to the
  // click that opened it before the checks below run.
  EditFilters([&] { forms_->Close(); });
  EXPECT_FALSE(IsWindowVisible(Filtri()));
  EXPECT_FALSE(IsWindowVisible(Main()));
  EXPECT_TRUE(forms_->Main().ShutDown());
  forms_.reset();
  WNDCLASSEXA info{};
  info.cbSize = sizeof(info);
  HINSTANCE module = GetModuleHandleA(nullptr);
  // Windows refuses to register a class name that the module already has registered, so a class
  // left behind would stand in the way of the second Create.
  EXPECT_FALSE(GetClassInfoExA(module, F::kMainClass, &info)) << "the class goes with the forms";
  EXPECT_FALSE(FindOwnWindow(F::kMainClass, nullptr));

  Create();
  EXPECT_EQ(FindOwnWindow(F::kMainClass, "Gestione Pagine"), Main());
  ShowMain();
  // The pages come back from the settings file, which outlives the forms.
  EXPECT_EQ(Lines().size(), 3u);
}

// A key as the keyboard gives it: to the thread whose window has the keyboard.
void TypeKey(WORD vk) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = vk;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

// The worker's box comes up without the keyboard: a key typed meanwhile goes to the window that
// had it. "Check" brings the box to the front; there, a key of its first moments answers nothing,
// one after them does.
TEST_F(Win32FormsTest, ThePromptLeavesTheKeyboardWhereItIsAndCheckBringsItToTheFront) {
  using namespace std::chrono_literals;
  WriteBytes(Ini(), kThreePages);
  platform::TWin32Dialogs prompts;
  dialogs_.Real = &prompts;
  Create();
  ShowMain();
  SetFocus(Item(Main(), F::kIdAggiungi));
  const auto ask = [&](platform::CancelToken& stop) {
    return std::async(std::launch::async, [&] {
      return prompts.Ask("E' stato modificato", "ATTENZIONE", platform::TAskKind::Prompt, stop);
    });
  };
  const auto box = [] { return FindOwnWindow("#32770", "ATTENZIONE"); };
  // Ends a prompt still waiting when an assertion leaves the test early (the future would wait).
  struct TCancelAtEnd {
    platform::CancelToken& Stop;
    ~TCancelAtEnd() { Stop.Cancel(); }
  };

  prompts.SetAskKeyGuard(60s);
  platform::CancelToken stop;
  std::future<platform::TAnswer> answer = ask(stop);
  TCancelAtEnd cancel{stop};
  ASSERT_TRUE(PumpUntil([&] { return box() && IsWindowVisible(box()); }));
  Pump(200);
  EXPECT_EQ(GetForegroundWindow(), Main()) << "the box took the keyboard";
  dialogs_.Answers = {std::nullopt};
  TypeKey(VK_RETURN);  // Enter on "&Aggiungi", not on the box
  EXPECT_TRUE(PumpUntil([&] { return dialogs_.Inputs.size() == 1u; }));
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);

  forms_->Main().CommandCheck();
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == box(); })) << "Check did not bring the box";
  EXPECT_FALSE(forms_->Main().Cycle().Running()) << "Check started a run";
  TypeKey(VK_RETURN);
  Pump(300);
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout) << "a key of its first moments answered it";
  stop.Cancel();
  EXPECT_EQ(answer.get(), platform::TAnswer::Cancel);
  ASSERT_TRUE(PumpUntil([&] { return !box(); }));

  prompts.SetAskKeyGuard(200ms);
  platform::CancelToken stop2;
  answer = ask(stop2);
  TCancelAtEnd cancel2{stop2};
  ASSERT_TRUE(PumpUntil([&] { return box() && IsWindowVisible(box()); }));
  forms_->Main().CommandCheck();
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == box(); }));
  Pump(300);
  TypeKey(VK_RETURN);
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer.get(), platform::TAnswer::Yes);
  EXPECT_FALSE(prompts.BringAskToFront()) << "no prompt waits";
}

// "Gestione Pagine" and "About" restore, raise and activate their window when it is open behind
// another or minimised; the checks pause only while the management window is shown and not
// minimised.
TEST_F(Win32FormsTest, CommandsBringTheirWindowsBackAndAMinimisedWindowLetsTheChecksRun) {
  WriteBytes(Ini(), kThreePages);
  Create();
  HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  struct Case {
    const char* Name;
    std::function<void()> Command;
    HWND Window;
  };
  const Case cases[] = {{"Gestione Pagine", [&] { forms_->Main().CommandGestione(); }, Main()},
                        {"About", [&] { forms_->Main().CommandAbout(); }, About()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Command();
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == c.Window; }));
    SetForegroundWindow(host);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == host; }));
    c.Command();
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == c.Window; })) << "not back from behind";
    ShowWindow(c.Window, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(c.Window); }));
    if (c.Window == Main()) {
      EXPECT_TRUE(forms_->chtim().Enabled()) << "minimised, yet the checks pause";
    }
    SetForegroundWindow(host);
    c.Command();
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(c.Window) && GetForegroundWindow() == c.Window; }))
        << "not back from minimised";
    EXPECT_TRUE(IsWindowVisible(c.Window));
    if (c.Window == Main()) {
      EXPECT_FALSE(forms_->chtim().Enabled()) << "shown again, yet the checks run";
    }
  }
  DestroyWindow(host);
}

}  // namespace
}  // namespace pv::ui
