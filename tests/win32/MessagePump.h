// The Windows tests' message loop: this thread's messages run, as a plugdeck host's plain loop
// runs them (no IsDialogMessage), until a condition holds or the time is up.
#pragma once

#include <chrono>
#include <functional>

#include "platform/win32/WinHeaders.h"

namespace pv::testsupport {

// Runs the messages already queued for this thread.
inline void PumpOnce() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Runs this thread's messages until `done` or the timeout; whether `done` came.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const auto giveUp = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    PumpOnce();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

// Runs this thread's messages for `time`.
inline void Pump(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

}  // namespace pv::testsupport
