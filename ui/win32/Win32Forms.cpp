// The three forms as windows (the management window, the filter editor and the About box) and
// TWin32Forms, which makes them and wires them to their handlers.
#include "ui/win32/Win32Forms.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32WindowThread.h"
#include "ui/AboutBox.h"
#include "ui/FFiltri.h"
#include "ui/Main.h"
// Last, so that its macros cannot rename anything declared in our headers.
#include "ui/win32/Win32Internal.h"

namespace pv::ui {

namespace win32 {
namespace {

using F = TWin32Forms;

// The management window is also the view of its own list of pages. Window messages reach it from
// Handle through Command, Extra, DrawItem and Close, and the clicks among them go on to the bound
// TMain, which in turn is given this object to fill the list with. The list box holds the lines
// and outcomes_ their marks and hints, so one index has to serve both.
class TWin32Main : public TWin32Form, public TListBoxView {
 public:
  TWin32Main() {
    Create(design::MainForm(), F::kMainClass, nullptr, kIds);
    urllist_ = Item("urllist");
    SubclassUrlList(urllist_);
    hint_ = CreateHintWindow(window_);
    // DpiChanged does nothing while urllist_ is null, as it is during Create, so the item height
    // and the hint's font are set here, once both windows are known.
    DpiChanged();
  }
  ~TWin32Main() override {
    // The hint goes first, while the window it was created for still exists; the base destructor
    // destroys that one afterwards.
    if (hint_) DestroyWindow(hint_);
  }

  void Hide() override {
    // The hint is a window of its own and is hidden separately from the form.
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
    // An empty outcome for each new line keeps outcomes_ as long as the list; without it
    // SetItemOutcome would ignore the line's index.
    outcomes_.emplace_back();
  }
  // An index outside the list is ignored. Only the item's own rectangle is repainted, and that
  // without erasing.
  void SetItemOutcome(int index, bool failing, const std::string& hint) override {
    if (index < 0 || static_cast<std::size_t>(index) >= outcomes_.size()) return;
    outcomes_[static_cast<std::size_t>(index)] = {failing, hint};
    RECT item;
    if (SendMessageA(urllist_, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)) != LB_ERR)
      InvalidateRect(urllist_, &item, FALSE);
    // A hint already on screen is shown again at its old place with the new text, or hidden if
    // that is now empty. With no hint showing, hinted_ is -1 and matches no valid index.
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
    // An index out of range becomes -1, which clears the selection. LB_SETCURSEL sends no
    // LBN_SELCHANGE, so a selection made here brings up no hint.
    SendMessageA(urllist_, LB_SETCURSEL, index >= 0 && index < Count() ? index : -1, 0);
  }

 protected:
  void Command(int id, int notification) override {
    // Commands are dropped until Bind has given a handler, and again once the destructor of
    // TWin32Forms has unbound it.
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
      case TWin32Forms::kIdChiudi:  // also Esc: the cancel button
        main_->BitBtn2Click();
        break;
      case TWin32Forms::kIdurllist:
        if (notification == LBN_DBLCLK) main_->urllistDblClick();
        // The selected page's hint, below its item, when the keyboard moved the selection.
        if (notification == LBN_SELCHANGE && GetFocus() == urllist_ && hovered_ < 0) {
          // Reached only with the list focused and no item under the mouse (hovered_ is -1), so
          // the keyboard's hint does not displace the mouse's. For an item with left 0 and bottom
          // 32 the hint goes to (16, 34) in the list, then converted to screen coordinates.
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
  void DpiChanged() override {
    if (!urllist_) return;
    SetUrlItemHeight(urllist_, Font(TFace::Sans), Dpi(),
                     design::ControlOf(design::MainForm(), "urllist").ItemHeight);
    if (hint_) SetHintFont(hint_, Font(TFace::Sans));
  }

  void WindowStateChanged() override {
    if (main_) main_->FormWindowStateChange();
  }
  bool DrawItem(const DRAWITEMSTRUCT& item) override {
    // False lets Handle go on to look for the control among the bitmap buttons.
    if (item.hwndItem != urllist_) return false;
    // For an empty list the system sends itemID as -1, which ItemMarked answers with false.
    DrawUrlItem(item, ItemMarked(static_cast<int>(item.itemID)), Background(), Font(TFace::Sans), Dpi());
    return true;
  }

  // The pointed-at page's hint follows the mouse from item to item, and goes when it leaves.
  bool Extra(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The message is not taken here: Extra goes on to return false, so that Handle still remembers
    // the focused control for the next activation.
    if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) HideHint();
    if (message != kListMouse) return false;
    if (wParam == WM_MOUSELEAVE) {
      hovered_ = -1;
      HideHint();
      return true;
    }
    const LRESULT hit = SendMessageA(urllist_, LB_ITEMFROMPOINT, 0, lParam);
    // A non-zero high word says that the point is on no item, and counts as -1.
    const int index = HIWORD(hit) ? -1 : static_cast<int>(LOWORD(hit));
    // Moves within one item change nothing, so the hint stays where it came up instead of trailing
    // the pointer.
    if (index != hovered_) {
      hovered_ = index;
      if (index < 0) {
        HideHint();
      } else {
        // The casts to short keep negative coordinates negative. A pointer at (40, 10) in the list
        // puts the hint at (52, 30), clear of the arrow.
        POINT at{static_cast<short>(LOWORD(lParam)) + 12, static_cast<short>(HIWORD(lParam)) + 20};
        ClientToScreen(urllist_, &at);
        ShowHint(index, at);
      }
      // A leave notification is delivered once per request, so it is asked for again at each
      // change of item. Leaving resets hovered_ to -1, and coming back onto an item therefore
      // renews the request.
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, urllist_, 0};
      TrackMouseEvent(&track);
    }
    return true;
  }

 private:
  // Shows the hint of one item at a screen point and records both, so that SetItemOutcome can
  // refresh it in place. An item without text hides whatever hint was showing.
  void ShowHint(int index, POINT at) {
    if (!hint_ || index < 0 || static_cast<std::size_t>(index) >= outcomes_.size()) return;
    const std::string& text = outcomes_[static_cast<std::size_t>(index)].Hint;
    if (text.empty()) {
      HideHint();
      return;
    }
    hinted_ = index;
    hintAt_ = at;
    ShowHintWindow(hint_, Font(TFace::Sans), text, at);
  }
  void HideHint() {
    // hovered_ is left alone: it follows the mouse, whether or not a hint shows.
    hinted_ = -1;
    if (hint_) ShowWindow(hint_, SW_HIDE);
  }

  // The base class holds these as a span, which does not own them, hence the static storage.
  static constexpr TControlId kIds[] = {{"Aggiungi", F::kIdAggiungi},
                                        {"Filtri", F::kIdFiltri},
                                        {"BitBtn1", F::kIdRimuovi},
                                        {"BitBtn2", F::kIdChiudi},
                                        {"urllist", F::kIdurllist}};
  struct TOutcome {
    bool Failing = false;
    std::string Hint;
  };
  TMain* main_ = nullptr;
  HWND urllist_ = nullptr;
  HWND hint_ = nullptr;
  std::vector<TOutcome> outcomes_;
  int hovered_ = -1;  // the item under the mouse
  int hinted_ = -1;   // the item whose hint shows
  POINT hintAt_{0, 0};
};

// The filter editor, a modal form that is also the view of its memo. Both buttons and the window's
// close end the modal loop through EndModal; only kIdSalva also calls the handler.
class TWin32FFiltri : public TWin32Form, public TMemoView {
 public:
  explicit TWin32FFiltri(HWND owner) {
    Create(design::FFiltriForm(), F::kFFiltriClass, owner, kIds);
    Memo1_ = Item("Memo1");
  }

  void Bind(TFFiltri* filtri) { filtri_ = filtri; }

  // TMemoView: the edit control keeps CR LF between lines, as the file has them.
  std::string Text() const override {
    int length = GetWindowTextLengthA(Memo1_);
    // One byte more than the text, for the terminating null. With 5 characters the buffer has 6
    // bytes, GetWindowTextA returns 5, and the resize drops the null. The second count decides, as
    // the first may be larger than the real length.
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
        // The form is already hidden and its owner enabled here, but ShowModal returns only after
        // this handler has finished, because its loop is still dispatching the click.
        if (filtri_) filtri_->BitBtn1Click();
        break;
      case TWin32Forms::kIdFiltriChiudi:  // also Esc: the cancel button
        EndModal(kMrCancel);
        break;
      default:
        break;
    }
  }
  void Close() override { EndModal(kMrCancel); }

 private:
  // The design's names repeat between forms while the identifiers differ: BitBtn1 is 201 here and
  // 103 in the management window.
  static constexpr TControlId kIds[] = {
      {"Memo1", F::kIdMemo1}, {"BitBtn1", F::kIdSalva}, {"BitBtn2", F::kIdFiltriChiudi}};
  TFFiltri* filtri_ = nullptr;
  HWND Memo1_ = nullptr;
};

// The About box. It owns the bitmap shown by its icon control and makes it anew at each change of
// dpi.
class TWin32AboutBox : public TWin32Form {
 public:
  explicit TWin32AboutBox(HWND owner) {
    Create(design::AboutForm(), F::kAboutClass, owner, kIds);
    icon_ = Item("ProgramIcon");
    DpiChanged();
  }
  ~TWin32AboutBox() override {
    // The window goes before the bitmap its control displays. The base destructor calls Destroy
    // again, which returns at once as window_ is then null.
    Destroy();
    if (picture_) DeleteObject(picture_);
  }

  void Bind(TAboutBox* about) { about_ = about; }

 protected:
  // The picture at its design's size at 96 dpi, stretched like the original image.
  void DpiChanged() override {
    if (!icon_) return;
    const design::TControl& icon = design::ControlOf(design::AboutForm(), "ProgramIcon");
    // A design width of 32 gives 48 pixels at 144 dpi. The control receives the new bitmap before
    // the old one is deleted, so it does not refer to a deleted one.
    HBITMAP picture = MakePicture(*icon.Picture, S(icon.Place.Width));
    SendMessageA(icon_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    if (picture_) DeleteObject(picture_);
    picture_ = picture;
  }
  void Command(int id, int) override {
    // Only "OK" (also Enter): the box has no cancel button, so Esc does nothing.
    if (id == TWin32Forms::kIdOKButton && about_) about_->OKButtonClick();
  }

 private:
  static constexpr TControlId kIds[] = {
      {"Panel1", F::kIdPanel1}, {"ProgramIcon", F::kIdProgramIcon}, {"ProductName", F::kIdProductName},
      {"Label2", F::kIdLabel2}, {"Version", F::kIdVersion},         {"Label3", F::kIdLabel3},
      {"Label1", F::kIdLabel1}, {"Label4", F::kIdLabel4},           {"OKButton", F::kIdOKButton}};
  TAboutBox* about_ = nullptr;
  HWND icon_ = nullptr;
  HBITMAP picture_ = nullptr;
};

}  // namespace
}  // namespace win32

// Everything a set of forms owns. The destructor of TWin32Forms releases the members explicitly,
// in an order that differs from their declaration.
struct TWin32Forms::TImpl {
  std::unique_ptr<platform::TWin32WindowThread> windowThread;
  std::unique_ptr<platform::TWin32Dialogs> win32Dialogs;
  std::unique_ptr<win32::TWin32Main> mainWindow;
  std::unique_ptr<win32::TWin32FFiltri> filtriWindow;
  std::unique_ptr<win32::TWin32AboutBox> aboutWindow;
  std::unique_ptr<platform::TWin32Timer> timer;
  std::unique_ptr<TMain> main;
  std::unique_ptr<TFFiltri> filtri;
  std::unique_ptr<TAboutBox> about;
  bool classes = false;
};

// The order matters: classes before windows, the management window before the dialogs, timer and
// forms that take its handle, and each window before the handler that is built on it.
TWin32Forms::TWin32Forms(const std::string& dataDir, TFormsOptions options)
    : impl_(std::make_unique<TImpl>()) {
  TImpl& m = *impl_;
  win32::RegisterClasses();
  m.classes = true;
  m.windowThread = std::make_unique<platform::TWin32WindowThread>();

  // The management window and its controls, its timer, then FormCreate.
  m.mainWindow = std::make_unique<win32::TWin32Main>();
  m.win32Dialogs = std::make_unique<platform::TWin32Dialogs>(m.mainWindow->Window());
  // Dialogs passed in the options are used but not owned, so they must outlive the forms. Our own
  // are made in any case, since CloseBoxes calls them without a check.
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
  // Bound before FormCreate, so that window events raised while it runs already reach the handler.
  m.mainWindow->Bind(m.main.get());
  m.main->FormCreate();

  m.filtriWindow = std::make_unique<win32::TWin32FFiltri>(m.mainWindow->Window());
  // The same window is passed twice, once as the form and once as its memo.
  m.filtri = std::make_unique<TFFiltri>(*m.filtriWindow, *m.filtriWindow, *dialogs);
  m.filtriWindow->Bind(m.filtri.get());

  m.aboutWindow = std::make_unique<win32::TWin32AboutBox>(m.mainWindow->Window());
  m.about = std::make_unique<TAboutBox>(*m.aboutWindow);
  m.aboutWindow->Bind(m.about.get());

  m.main->SetFilterEditor(m.filtri.get());
  m.main->SetAboutBox(m.about.get());
}

TWin32Forms::~TWin32Forms() {
  TImpl& m = *impl_;
  // Close runs while every part still exists, and in this destructor rather than the base's, where
  // the virtual CloseBoxes would no longer resolve to this class.
  if (m.main) Close();
  // Unbinding comes first, so that messages sent while the windows are being destroyed find no
  // handler to call.
  if (m.mainWindow) m.mainWindow->Bind(nullptr);
  if (m.filtriWindow) m.filtriWindow->Bind(nullptr);
  if (m.aboutWindow) m.aboutWindow->Bind(nullptr);
  // The owned windows go before their owner, whose destruction would take them with it. TMain then
  // goes before the timer, the dialogs and the window thread, to which it was given pointers.
  m.filtriWindow.reset();
  m.aboutWindow.reset();
  m.mainWindow.reset();
  m.main.reset();
  m.filtri.reset();
  m.about.reset();
  m.timer.reset();
  m.win32Dialogs.reset();
  m.windowThread.reset();
  // Last, because a window class cannot be unregistered while a window of it exists.
  if (m.classes) win32::UnregisterClasses();
}

// Destroy unhooks each window a second time later, so UnhookWindow has to accept one that is
// already unhooked.
void TWin32Forms::CloseBoxes() {
  impl_->win32Dialogs->CloseAll();
  // Without a window to serve, the hook goes now; the windows stay until destroyed.
  for (HWND window : {MainWindow(), FFiltriWindow(), AboutWindow()})
    if (window) win32::UnhookWindow(window);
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
// The form is recognised by address, so it must be the very object that the design function
// returns; a copy of it gives null, as does a form whose window does not exist.
HWND TWin32Forms::ControlWindow(const design::TForm& form, const char* name) const {
  const TImpl& m = *impl_;
  const win32::TWin32Form* window = nullptr;
  if (&form == &design::MainForm()) window = m.mainWindow.get();
  if (&form == &design::FFiltriForm()) window = m.filtriWindow.get();
  if (&form == &design::AboutForm()) window = m.aboutWindow.get();
  return window ? window->Item(name) : nullptr;
}

}  // namespace pv::ui
