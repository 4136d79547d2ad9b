// The window thread and its timer on Win32: calls posted as a private message to a hidden
// window of ours, and a SetTimer timer on a window that behaves like a form's timer component.
// No Windows header here: callers pass window handles as void*.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/DeadlineTimer.h"
#include "platform/WindowThread.h"

namespace pv::platform {

// Create it in the thread that is to run the calls (plugdeckinit's thread, which runs a
// message loop). It creates a hidden message window there; destroy it in the same thread.
class TWin32WindowThread : public TWindowThread {
 public:
  TWin32WindowThread();
  ~TWin32WindowThread() override;  // drops the calls still queued
  TWin32WindowThread(const TWin32WindowThread&) = delete;
  TWin32WindowThread& operator=(const TWin32WindowThread&) = delete;

  void Post(std::function<void()> fn) override;
  bool RunEventsFor(std::chrono::milliseconds ms) override;

  // The hidden window (an HWND); timers without a window of their own tick on it.
  void* Window() const;

  struct TImpl;

 private:
  std::shared_ptr<TImpl> impl_;
};

// A timer of the window thread: SetTimer/KillTimer on `window` (an HWND of this thread) with
// a timer id of its own. Intervals longer than SetTimer takes are waited out in steps.
class TWin32Timer : public TDeadlineTimer {
 public:
  explicit TWin32Timer(void* window);
  ~TWin32Timer() override;  // KillTimer
  TWin32Timer(const TWin32Timer&) = delete;
  TWin32Timer& operator=(const TWin32Timer&) = delete;

  // Whether a tick is pending (enabled with a non-zero interval).
  bool Armed() const { return armed_; }

  // Called by the window procedure for WM_TIMER with this timer's id.
  void Tick();
  uintptr_t Id() const { return id_; }

 private:
  void Arm(std::chrono::milliseconds left) override;
  void Disarm() override;

  void* window_;
  uintptr_t id_;
  bool armed_ = false;
};

}  // namespace pv::platform
