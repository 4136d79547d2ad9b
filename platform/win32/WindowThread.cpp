// Posted calls as private messages to a hidden window of the window thread, and timers that
// tick through SetTimer on a window of that thread.
#include "platform/win32/Win32WindowThread.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/win32/WinHeaders.h"

namespace pv::platform {

namespace {

constexpr UINT kPostedCall = WM_APP + 0x50;  // lParam: a heap std::function<void()>
constexpr const char* kClassName = "PagevigilWindowThread";

// This module, whether an .exe or Pagevigil.dll.
LRESULT CALLBACK PostedCallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPostedCall) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lParam));
    try {
      if (fn && *fn) (*fn)();
    } catch (...) {
      // A posted call must not unwind through the host's message loop.
    }
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The class is registered while a window thread exists and unregistered with the last one, so
// that a library loaded again registers it with its own window procedure.
std::mutex gClassMutex;
int gClassUsers = 0;

void UseClass() {
  std::lock_guard lock(gClassMutex);
  if (gClassUsers++ > 0) return;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PostedCallProc;
  wc.hInstance = ThisModule();
  wc.lpszClassName = kClassName;
  RegisterClassExA(&wc);
}

void DropClass() {
  std::lock_guard lock(gClassMutex);
  if (--gClassUsers == 0) UnregisterClassA(kClassName, ThisModule());
}

}  // namespace

struct TWin32WindowThread::TImpl {
  std::mutex Mutex;
  HWND Window = nullptr;  // null once the object is going
};

TWin32WindowThread::TWin32WindowThread() : impl_(std::make_shared<TImpl>()) {
  UseClass();
  impl_->Window =
      CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
  if (!impl_->Window) {
    DropClass();
    throw std::runtime_error("cannot create the window thread's message window");
  }
}

TWin32WindowThread::~TWin32WindowThread() {
  HWND window = nullptr;
  {
    std::lock_guard lock(impl_->Mutex);
    window = impl_->Window;
    impl_->Window = nullptr;
  }
  // Calls still queued are dropped; their functions are freed here.
  MSG msg;
  while (PeekMessageA(&msg, window, kPostedCall, kPostedCall, PM_REMOVE))
    delete reinterpret_cast<std::function<void()>*>(msg.lParam);
  DestroyWindow(window);
  DropClass();
}

void TWin32WindowThread::Post(std::function<void()> fn) {
  auto call = std::make_unique<std::function<void()>>(std::move(fn));
  std::lock_guard lock(impl_->Mutex);
  if (!impl_->Window) return;
  if (PostMessageA(impl_->Window, kPostedCall, 0, reinterpret_cast<LPARAM>(call.get()))) call.release();
}

bool TWin32WindowThread::RunEventsFor(std::chrono::milliseconds ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(ms.count(), 0));
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The host's own loop must still see it.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return true;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

void* TWin32WindowThread::Window() const {
  return impl_->Window;
}

// ---- TWin32Timer ----

namespace {

// A WM_TIMER already queued may arrive after KillTimer: only live timers are called.
std::mutex gTimersMutex;
std::set<TWin32Timer*> gTimers;

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto* timer = reinterpret_cast<TWin32Timer*>(id);
  {
    std::lock_guard lock(gTimersMutex);
    if (!gTimers.count(timer)) return;
  }
  timer->Tick();
}

}  // namespace

TWin32Timer::TWin32Timer(void* window) : window_(window), id_(reinterpret_cast<uintptr_t>(this)) {
  std::lock_guard lock(gTimersMutex);
  gTimers.insert(this);
}

TWin32Timer::~TWin32Timer() {
  {
    std::lock_guard lock(gTimersMutex);
    gTimers.erase(this);
  }
  Disarm();
}

void TWin32Timer::Disarm() {
  if (armed_) KillTimer(static_cast<HWND>(window_), id_);
  armed_ = false;
}

void TWin32Timer::Arm(std::chrono::milliseconds left) {
  left = std::max(left, std::chrono::milliseconds(USER_TIMER_MINIMUM));
  // Setting an existing id again replaces its time.
  armed_ = SetTimer(static_cast<HWND>(window_), id_, static_cast<UINT>(left.count()), TimerProc) != 0;
}

void TWin32Timer::Tick() {
  if (armed_) Wake();
}

}  // namespace pv::platform
