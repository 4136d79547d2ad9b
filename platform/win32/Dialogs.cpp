// The standard dialogs through the system's own: MessageBoxA for the prompt and the error
// box, and a dialog from an in-memory template for the input box.
#include "platform/win32/Win32Dialogs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Cancel.h"
#include "platform/CodePage.h"
#include "platform/PromptText.h"
#include "platform/win32/WinHeaders.h"

namespace pv::platform {

namespace {

// The system's dialog class: message boxes (and our input box).
bool IsMessageBox(HWND window) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  return std::string_view(name) == "#32770";
}

// Under an owned box's own procedure: the owner gets the activation before the box is hidden.
constexpr const char* kBoxProcProp = "PagevigilBoxProc";
LRESULT CALLBACK OwnedBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto proc = reinterpret_cast<WNDPROC>(GetPropA(window, kBoxProcProp));
  if (message == WM_WINDOWPOSCHANGING && (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW))
    ActivateOwnerBeforeHiding(window);
  if (message == WM_NCDESTROY && proc) {
    RemovePropA(window, kBoxProcProp);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
  }
  return CallWindowProcW(proc ? proc : DefDlgProcW, window, message, wParam, lParam);
}

// A message box with an owner, as it is made (HCBT_CREATEWND).
void SubclassOwnedBox(HWND window, LPARAM create) {
  if (!IsMessageBox(window) || !reinterpret_cast<const CBT_CREATEWNDA*>(create)->lpcs->hwndParent ||
      GetPropA(window, kBoxProcProp))
    return;
  const LONG_PTR proc = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OwnedBoxProc));
  if (proc) SetPropA(window, kBoxProcProp, reinterpret_cast<HANDLE>(proc));
}

LRESULT CALLBACK OwnedBoxCbtHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) SubclassOwnedBox(reinterpret_cast<HWND>(wParam), lParam);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The error boxes this thread's ShowError calls have open, innermost last: each call's box is
// the first dialog window made in this thread while its slot is empty (a WH_CBT hook of the
// call sees it made). Known by its window, a box is ended whatever its owner, and never a box of
// the host's.
thread_local std::vector<HWND>* errorBoxes = nullptr;
LRESULT CALLBACK ErrorBoxCbtHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && errorBoxes && !errorBoxes->empty() && !errorBoxes->back()) {
    const HWND window = reinterpret_cast<HWND>(wParam);
    if (IsMessageBox(window)) errorBoxes->back() = window;
  }
  if (code == HCBT_CREATEWND) SubclassOwnedBox(reinterpret_cast<HWND>(wParam), lParam);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Answers a box as its only button would.
void EndErrorBox(HWND box) {
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// An error box owned by our owner window, for a call whose box the hook did not see.
BOOL CALLBACK EndOwnedBox(HWND window, LPARAM owner) {
  if (IsMessageBox(window) && GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner))
    EndErrorBox(window);
  return TRUE;
}

// A Yes/No box has no Cancel: it is ended with No.
BOOL CALLBACK AnswerNo(HWND window, LPARAM owner) {
  if (IsMessageBox(window) && GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner))
    PostMessageA(window, WM_COMMAND, IDNO, 0);
  return TRUE;
}

BOOL CALLBACK CancelBox(HWND window, LPARAM found) {
  if (!IsMessageBox(window)) return TRUE;
  if (IsWindowVisible(window)) {
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    *reinterpret_cast<bool*>(found) = true;
  } else {
    // Ended but still waiting in its loop for a message to notice it (seen under Wine).
    PostMessageA(window, WM_NULL, 0, 0);
  }
  return TRUE;
}

// ---- the input box's template ----

constexpr int kEditId = 100;
constexpr int kPromptId = 101;

// A DLGTEMPLATE and its items, each aligned as the system wants, with empty texts: the
// caption and the texts are set with the ANSI calls once the dialog exists.
class TTemplate {
 public:
  void Dialog(DWORD style, short items, short cx, short cy) {
    Align(4);
    Put(style);
    Put(DWORD{0});
    Put(items);
    Put(short{0});
    Put(short{0});
    Put(cx);
    Put(cy);
    Put(WORD{0});  // no menu
    Put(WORD{0});  // the standard class
    Put(WORD{0});  // caption
    Put(WORD{8});  // DS_SETFONT: point size and face
    for (const char* c = "MS Sans Serif"; *c; ++c) Put(static_cast<WORD>(*c));
    Put(WORD{0});
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom) {
    Align(4);
    Put(style | WS_CHILD | WS_VISIBLE);
    Put(DWORD{0});
    Put(x);
    Put(y);
    Put(cx);
    Put(cy);
    Put(id);
    Put(WORD{0xFFFF});
    Put(classAtom);
    Put(WORD{0});  // text
    Put(WORD{0});  // no creation data
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  template <typename T>
  void Put(T value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
  }
  void Align(std::size_t n) {
    while (bytes_.size() % n) bytes_.push_back(0);
  }
  std::vector<unsigned char> bytes_;
};

struct TInputBox {
  const std::string* Caption;
  const std::string* Prompt;
  std::string Text;
  std::vector<void*>* Open;
};

INT_PTR CALLBACK InputBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* box = reinterpret_cast<TInputBox*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      box = reinterpret_cast<TInputBox*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      box->Open->push_back(dialog);
      SetWindowTextA(dialog, box->Caption->c_str());
      SetDlgItemTextA(dialog, kPromptId, box->Prompt->c_str());
      SetDlgItemTextA(dialog, kEditId, box->Text.c_str());
      SetDlgItemTextA(dialog, IDOK, "OK");
      SetDlgItemTextA(dialog, IDCANCEL, "Cancel");
      SendDlgItemMessageA(dialog, kEditId, EM_SETSEL, 0, -1);
      SetForegroundWindow(dialog);
      return TRUE;  // the focus goes to the edit, the first tab stop
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        const int n = GetWindowTextLengthA(GetDlgItem(dialog, kEditId));
        std::string text(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
        const int got = GetDlgItemTextA(dialog, kEditId, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(std::max(got, 0)));
        box->Text = std::move(text);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    case WM_WINDOWPOSCHANGING:
      if (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW)
        ActivateOwnerBeforeHiding(dialog);
      break;
    case WM_DESTROY:
      if (box) std::erase(*box->Open, dialog);
      break;
  }
  return FALSE;
}

std::string HostTitle() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, n);
  const auto slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

void ActivateOwnerBeforeHiding(void* handle) {
  const auto window = static_cast<HWND>(handle);
  const HWND owner = window ? GetWindow(window, GW_OWNER) : nullptr;
  // Only while the window has the keyboard: a box closed while another program is in front
  // gives that program nothing of ours.
  if (!owner || GetForegroundWindow() != window || !IsWindowVisible(owner) || !IsWindowEnabled(owner) ||
      IsIconic(owner))
    return;
  SetActiveWindow(owner);
}

bool CancelMessageBoxesOf(unsigned long threadId) {
  bool found = false;
  EnumThreadWindows(threadId, CancelBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

TWin32Dialogs::TWin32Dialogs(void* owner) : owner_(owner) {}

TWin32Dialogs::~TWin32Dialogs() {
  CloseAll();
}

bool TWin32Dialogs::InputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
  TTemplate t;
  t.Dialog(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 4, 180, 63);
  t.Item(SS_LEFT | SS_NOPREFIX, 6, 6, 168, 10, kPromptId, 0x0082);
  t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 6, 20, 168, 12, kEditId, 0x0081);
  t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 67, 42, 50, 14, IDOK, 0x0080);
  t.Item(BS_PUSHBUTTON | WS_TABSTOP, 124, 42, 50, 14, IDCANCEL, 0x0080);
  TInputBox box{&caption, &prompt, text, &inputBoxes_};
  const INT_PTR result = DialogBoxIndirectParamA(ThisModule(), t.Get(), static_cast<HWND>(owner_),
                                                 InputBoxProc, reinterpret_cast<LPARAM>(&box));
  if (result != IDOK) return false;
  text = std::move(box.Text);
  return true;
}

void TWin32Dialogs::ShowError(const std::string& message) {
  std::vector<HWND>* const outer = errorBoxes;
  std::vector<HWND> boxes;
  if (!outer) errorBoxes = &boxes;
  errorBoxes->push_back(nullptr);
  errorBoxWindows_ = errorBoxes;
  const HHOOK hook = SetWindowsHookExA(WH_CBT, ErrorBoxCbtHook, nullptr, GetCurrentThreadId());
  MessageBoxA(static_cast<HWND>(owner_), message.c_str(), HostTitle().c_str(), MB_OK | MB_ICONERROR);
  if (hook) UnhookWindowsHookEx(hook);
  errorBoxes->pop_back();
  if (!outer) {
    errorBoxes = nullptr;
    errorBoxWindows_ = nullptr;
  }
}

bool TWin32Dialogs::Confirm(const std::string& caption, const std::string& question) {
  ++questions_;
  const HHOOK hook = SetWindowsHookExA(WH_CBT, OwnedBoxCbtHook, nullptr, GetCurrentThreadId());
  const int pressed = MessageBoxA(static_cast<HWND>(owner_), question.c_str(), caption.c_str(),
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  if (hook) UnhookWindowsHookEx(hook);
  --questions_;
  return pressed == IDYES;
}

// A prompt being shown; shared with the stop request's waker, which may run after Ask returned,
// and with BringAskToFront in the window thread.
struct TWin32Dialogs::TShownAsk {
  DWORD Thread = 0;
  std::atomic<bool> Done{false};
  // The box's own thread only (its hooks):
  std::chrono::steady_clock::time_point GuardEnd;
  HHOOK Cbt = nullptr;
  HHOOK Keys = nullptr;
  bool Flashed = false;
  WNDPROC BoxProc = nullptr;  // the box's own window procedure, under ours
  // Set by BringAskToFront: the activation that follows is the user's wish.
  std::atomic<bool> FrontAsked{false};
};

namespace {

using TShownAsk = TWin32Dialogs::TShownAsk;

// The prompt its thread shows now; the hooks run in that thread. A plain pointer: no destructor
// may run at the thread's end (MinGW runs them after the thread's storage is gone).
thread_local TShownAsk* shownAsk = nullptr;

bool InKeyGuard(const TShownAsk& ask) {
  return std::chrono::steady_clock::now() < ask.GuardEnd;
}

// Whether the box may take the keyboard by itself now: not while it comes up, unless the user
// asked for it (BringAskToFront).
bool KeepInactive(const TShownAsk& ask) {
  return !ask.FrontAsked.load() && InKeyGuard(ask);
}

// Under the box's own procedure: its showing does not activate it.
LRESULT CALLBACK AskBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TShownAsk* ask = shownAsk;
  if (message == WM_WINDOWPOSCHANGING && ask && KeepInactive(*ask))
    reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOACTIVATE;
  return CallWindowProcW(ask ? ask->BoxProc : DefDlgProcW, window, message, wParam, lParam);
}

// MessageBoxA shows its box activated, which takes the keyboard from whatever window of this
// process has it (Windows' foreground rules already keep it from taking it from another
// program's; Wine's let it take it from anyone). So its showing is made one without activation,
// and other activations in its first moments that no click caused are refused (focusing its
// button would activate it); a click on it, Alt+Tab or the taskbar still activate it, and so
// does BringAskToFront.
LRESULT CALLBACK AskCbtHook(int code, WPARAM wParam, LPARAM lParam) {
  TShownAsk* ask = shownAsk;
  if (ask && code == HCBT_CREATEWND && !ask->BoxProc) {
    HWND window = reinterpret_cast<HWND>(wParam);
    if (IsMessageBox(window) && !reinterpret_cast<const CBT_CREATEWNDA*>(lParam)->lpcs->hwndParent) {
      ask->BoxProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AskBoxProc)));
    }
  } else if (ask && code == HCBT_ACTIVATE && IsMessageBox(reinterpret_cast<HWND>(wParam))) {
    const auto* how = reinterpret_cast<const CBTACTIVATESTRUCT*>(lParam);
    if (!how->fMouse && KeepInactive(*ask)) return 1;
  }
  return CallNextHookEx(ask ? ask->Cbt : nullptr, code, wParam, lParam);
}

// The box's loop takes its messages through here: keys of its first moments are dropped (one
// typed for another window just as the box came up must not answer it), and once the box is on
// the screen without the keyboard, its taskbar button flashes until it is activated.
LRESULT CALLBACK AskKeysHook(int code, WPARAM wParam, LPARAM lParam) {
  TShownAsk* ask = shownAsk;
  if (ask && code == HC_ACTION && wParam == PM_REMOVE) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    HWND root = msg->hwnd ? GetAncestor(msg->hwnd, GA_ROOT) : nullptr;
    if (root && IsMessageBox(root)) {
      if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && InKeyGuard(*ask)) {
        msg->message = WM_NULL;
        msg->wParam = 0;
        msg->lParam = 0;
      }
      if (!ask->Flashed && IsWindowVisible(root)) {
        ask->Flashed = true;
        if (GetForegroundWindow() != root) {
          FLASHWINFO flash{sizeof(FLASHWINFO), root, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
          FlashWindowEx(&flash);
        }
      }
    }
  }
  return CallNextHookEx(ask ? ask->Keys : nullptr, code, wParam, lParam);
}

// Until the prompt is over, cancel it as soon as its box exists (the request may come just
// before MessageBoxA has made it).
void CancelUntilDone(const std::shared_ptr<TShownAsk>& ask) {
  // Raised as the prompt subscribes: its own thread then sees the request and shows nothing.
  if (GetCurrentThreadId() == ask->Thread) return;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ask->Done.load() && std::chrono::steady_clock::now() < giveUp) {
    // A box that is still being set up may not act on it yet: asked again until it is gone.
    CancelMessageBoxesOf(ask->Thread);
    // Ending the box activates another window, which may send a message to this thread and
    // wait for it (the window thread, at shutdown): sent messages are handled meanwhile,
    // nothing that was posted.
    for (int i = 0; i < 4; ++i) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_SENDMESSAGE);
    }
  }
}

// The part of a prompt's text that MessageBoxA can show with its caption and buttons wholly
// on the screen: as many lines as the work area's height holds in the box's font, each no
// wider than half the work area (so that the box never wraps it), then how many were left
// out and the question. The work area is the smaller of the primary monitor's and the one
// of the window in front, since an owner-less box may come up on either.
std::string ShownPrompt(const std::string& text) {
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  for (HMONITOR monitor : {MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY),
                           MonitorFromWindow(GetForegroundWindow(), MONITOR_DEFAULTTOPRIMARY)}) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoA(monitor, &info)) continue;
    work.right = std::min(work.right - work.left, info.rcWork.right - info.rcWork.left);
    work.bottom = std::min(work.bottom - work.top, info.rcWork.bottom - info.rcWork.top);
    work.left = work.top = 0;
  }
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return text;
  HFONT font = CreateFontIndirectA(&metrics.lfMessageFont);
  HDC dc = CreateCompatibleDC(nullptr);
  if (!font || !dc) {
    if (font) DeleteObject(font);
    if (dc) DeleteDC(dc);
    return text;
  }
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  const int row = std::max<int>(1, tm.tmHeight);
  const wchar_t ellipsis = kPromptEllipsis;
  SIZE ellipsisSize{};
  GetTextExtentPoint32W(dc, &ellipsis, 1, &ellipsisSize);
  // A line is cut to half the work area's width. The box wraps lines at a width of its own
  // (under Wine its template's, about 300 pixels at 96 dpi), not below a quarter of the work
  // area as far as seen: a line wider than that counts the rows it would take there, each
  // row three quarters full, as word breaks leave them.
  const int room = std::max<int>(1, work.right / 2);
  const int wrap = std::max<int>(1, work.right / 4);
  const TPromptFit fit = [&](std::u16string_view line) -> std::size_t {
    const auto* units = reinterpret_cast<const wchar_t*>(line.data());
    const int length = static_cast<int>(line.size());
    SIZE size{};
    if (GetTextExtentPoint32W(dc, units, length, &size) && size.cx <= room) return line.size();
    int fits = 0;
    GetTextExtentExPointW(dc, units, length, std::max<int>(0, room - ellipsisSize.cx), &fits, nullptr, &size);
    return static_cast<std::size_t>(std::max(0, fits));
  };
  // The caption bar and frame, and room for the buttons and the box's margins: ten rows.
  const int reserved = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME) + 10 * row;
  const int rows = std::max(3, static_cast<int>(work.bottom - reserved) / row);
  // Two rows for the notice of the lines left out and for the question.
  const TPromptRows wrapped = [&](std::u16string_view line) -> std::size_t {
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(line.data()), static_cast<int>(line.size()),
                          &size);
    if (size.cx <= wrap) return 1;
    return static_cast<std::size_t>((4 * size.cx + 3 * wrap - 1) / (3 * wrap));
  };
  const TPromptShown shown = CutPrompt(text, {static_cast<std::size_t>(rows - 2), 2000, 200}, fit, wrapped);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  if (shown.Whole) return text;

  std::string narrowEllipsis = NarrowSystem(std::u16string(1, kPromptEllipsis));
  if (narrowEllipsis == "?") narrowEllipsis = "...";  // a code page without it
  auto narrow = [&](const std::u16string& line) {
    if (line.empty() || line.back() != kPromptEllipsis) return NarrowSystem(line);
    return NarrowSystem(std::u16string_view(line).substr(0, line.size() - 1)) + narrowEllipsis;
  };
  std::string out;
  for (std::size_t i = 0; i < shown.Lines.size(); ++i) out += (i > 0 ? "\r\n" : "") + narrow(shown.Lines[i]);
  if (shown.Hidden > 0) out += "\r\n" + NarrowSystem(HiddenLinesNotice(shown.Hidden));
  if (!shown.Question.empty()) out += "\r\n" + narrow(shown.Question);
  return out;
}

BOOL CALLBACK FindShownBox(HWND window, LPARAM found) {
  if (!IsMessageBox(window) || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

}  // namespace

uint32_t MessageBoxStyleOf(TAskKind kind) {
  switch (kind) {
    case TAskKind::Prompt:
      return MB_YESNOCANCEL | MB_ICONWARNING;
    case TAskKind::Notice:
      break;
  }
  return MB_OK | MB_ICONWARNING;
}

TAnswer TWin32Dialogs::Ask(const std::string& text, const std::string& caption, TAskKind kind,
                           CancelToken& stop) {
  auto ask = std::make_shared<TShownAsk>();
  ask->Thread = GetCurrentThreadId();
  {
    std::lock_guard lock(asksMutex_);
    asks_.push_back(ask);
  }
  TAnswer answer = TAnswer::Cancel;
  {
    CancelSubscription subscription(&stop, [ask] { CancelUntilDone(ask); });
    if (!stop.Cancelled()) {
      ask->GuardEnd = std::chrono::steady_clock::now() + askKeyGuard_;
      ask->Cbt = SetWindowsHookExA(WH_CBT, AskCbtHook, nullptr, ask->Thread);
      ask->Keys = SetWindowsHookExA(WH_GETMESSAGE, AskKeysHook, nullptr, ask->Thread);
      shownAsk = ask.get();
      const int pressed =
          MessageBoxA(nullptr, ShownPrompt(text).c_str(), caption.c_str(), MessageBoxStyleOf(kind));
      shownAsk = nullptr;
      if (ask->Keys) UnhookWindowsHookEx(ask->Keys);
      if (ask->Cbt) UnhookWindowsHookEx(ask->Cbt);
      if (pressed == IDYES) answer = TAnswer::Yes;
      if (pressed == IDNO) answer = TAnswer::No;
      if (pressed == IDOK) answer = TAnswer::Ok;
    }
    ask->Done.store(true);
  }
  std::lock_guard lock(asksMutex_);
  std::erase(asks_, ask);
  return stop.Cancelled() ? TAnswer::Cancel : answer;
}

bool TWin32Dialogs::BringAskToFront() {
  std::vector<std::shared_ptr<TShownAsk>> asks;
  {
    std::lock_guard lock(asksMutex_);
    asks = asks_;
  }
  for (const auto& ask : asks) {
    HWND box = nullptr;
    EnumThreadWindows(ask->Thread, FindShownBox, reinterpret_cast<LPARAM>(&box));
    if (!box) continue;
    ask->FrontAsked.store(true);
    if (IsIconic(box)) ShowWindow(box, SW_RESTORE);
    SetForegroundWindow(box);
    return true;
  }
  return false;
}

void TWin32Dialogs::CloseAll() {
  for (void* box : std::vector<void*>(inputBoxes_)) EndDialog(static_cast<HWND>(box), IDCANCEL);
  if (auto* boxes = static_cast<std::vector<HWND>*>(errorBoxWindows_)) {
    bool unseen = false;
    for (HWND box : *boxes) {
      if (box && IsWindow(box)) EndErrorBox(box);
      unseen = unseen || !box;
    }
    if (unseen && owner_)
      EnumThreadWindows(GetCurrentThreadId(), EndOwnedBox, reinterpret_cast<LPARAM>(owner_));
  }
  if (questions_ > 0) EnumThreadWindows(GetCurrentThreadId(), AnswerNo, reinterpret_cast<LPARAM>(owner_));
  std::lock_guard lock(asksMutex_);
  for (const auto& ask : asks_) CancelMessageBoxesOf(ask->Thread);
}

}  // namespace pv::platform
