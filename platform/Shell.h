// Open an address with the user's default handler.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/Status.h"

namespace pv::platform {

// What a failed opening says before the address: "Impossibile aprire nel browser <address>".
inline constexpr const char* kShellOpenFailed = "Impossibile aprire nel browser";

// Linux: an end of xdg-open within this time of its start is its own answer. Its own failures
// (no handler for the address, a tool it needs missing) come within a second or two; it may
// also run the browser in the foreground, and then its end is the browser's, hours later.
inline constexpr std::chrono::seconds kOpenerEarlyEnd{10};

// Told, on a thread of the opener's, that a started opener failed by itself.
using TOpenerFailed = std::function<void(const TStatus&)>;

// Linux: xdg-open started with the address as its one argument (never through a shell),
// reaped without blocking the caller. Windows: ShellExecuteA "open", SW_SHOWNORMAL. An address
// that begins with "-" is never handed on (the window checks addresses before they come here).
// Returns why the opener could not be started (xdg-open missing or not startable, with the
// system's words; ShellExecuteA's failure with FormatMessage's), or an Ok status.
// Linux: when xdg-open ends within kOpenerEarlyEnd of its start with a non-zero exit status
// or by a signal, `onEarlyFailure` (if set) is called once, on the reaper's thread, possibly
// after the caller's objects are gone (it must check that they are still there), with
// "<kShellOpenFailed> <address>: xdg-open ha restituito il codice <n> (<meaning>)" or
// "...: xdg-open interrotto dal segnale <n> (<name>)"; Code holds the code or the signal. A
// later end, a zero status, or a status the host's ignored SIGCHLD left unknown says nothing.
// Windows: ShellExecuteA's result is the whole answer; `onEarlyFailure` is never called.
TStatus ShellOpen(const std::string& address, TOpenerFailed onEarlyFailure = {});

}  // namespace pv::platform
