// The keyboard of the forms: a message hook of the UI thread hands their keys to them, since
// the host's message loop is not ours.
#include <algorithm>
#include <vector>

// Last, so that its macros cannot rename anything declared in our headers.
#include "ui/win32/Win32Internal.h"

namespace pv::ui::win32 {

namespace {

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

}  // namespace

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

}  // namespace pv::ui::win32
