// The window thread: the thread that owns the forms and the check timer. Work from other
// threads reaches it only as posted calls; the timer ticks in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace pv::platform {

class TWindowThread {
 public:
  virtual ~TWindowThread() = default;
  // Queue `fn` to run in the window thread; safe from any thread, never blocks. Calls still
  // queued when the object is destroyed are dropped.
  virtual void Post(std::function<void()> fn) = 0;
  // Called in the window thread: runs its events (input, painting, posted calls, timers) for
  // about `ms`, the caller's frames staying on the stack, so that a wait keeps the windows
  // answering. False when the host asked to quit meanwhile: the caller gives up at once.
  virtual bool RunEventsFor(std::chrono::milliseconds ms) = 0;
};

// A timer of the window thread with the semantics of a form's timer component: while enabled
// it ticks every Interval() ms; an interval of 0 never ticks; changing the interval of an
// enabled timer starts its count again. Used in the window thread only.
class TTimer {
 public:
  virtual ~TTimer() = default;
  virtual void SetInterval(uint32_t ms) = 0;
  virtual uint32_t Interval() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetOnTimer(std::function<void()> onTimer) = 0;
};

}  // namespace pv::platform
