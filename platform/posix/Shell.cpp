// Opens an address with xdg-open. The address is the program's one argument and no shell
// is involved, so nothing in it is ever interpreted as a command.
#include "platform/Shell.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/posix/ShellTesting.h"

extern char** environ;

namespace pv::platform {

namespace {

// The reaper thread runs this library's code until its child exits, which may be after the
// host unloaded the plug-in (a browser started in the foreground), and then the caller's
// report of an early failure, also this library's code. Keep the library mapped
// for the rest of the process once a child was started. Without a shared object (a static
// program) dlopen finds nothing and there is nothing to keep.
void KeepLibraryLoaded() {
  static const bool pinned = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KeepLibraryLoaded), &info) == 0 || !info.dli_fname) return false;
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
  }();
  (void)pinned;
}

std::atomic<long long> earlyEndMs{std::chrono::milliseconds(kOpenerEarlyEnd).count()};

// xdg-open's own exit codes, as its manual gives them.
const char* OpenerCodeMeaning(int code) {
  switch (code) {
    case 1:
      return "errore nella riga di comando";
    case 2:
      return "file indicato inesistente";
    case 3:
      return "strumento necessario non trovato";
    case 4:
      return "apertura non riuscita";
    default:
      return nullptr;
  }
}

// The failure a non-zero wait status stands for.
TStatus OpenerEnded(const std::string& address, int status) {
  std::string text;
  long code = 0;
  if (WIFSIGNALED(status)) {
    code = WTERMSIG(status);
    text = "xdg-open interrotto dal segnale " + std::to_string(code);
    if (const char* name = strsignal(static_cast<int>(code))) text.append(" (").append(name).append(")");
  } else {
    code = WEXITSTATUS(status);
    text = "xdg-open ha restituito il codice " + std::to_string(code);
    if (const char* meaning = OpenerCodeMeaning(static_cast<int>(code)))
      text.append(" (").append(meaning).append(")");
  }
  return Failed(TFailure::kOther, kShellOpenFailed, address, code, std::move(text));
}

}  // namespace

void SetOpenerEarlyEndForTests(std::chrono::milliseconds bound) {
  earlyEndMs = bound.count();
}

TStatus ShellOpen(const std::string& address, TOpenerFailed onEarlyFailure) {
  // xdg-open would take it for one of its options.
  if (address.starts_with('-'))
    return Failed(TFailure::kBadAddress, kShellOpenFailed, address, 0,
                  "un indirizzo che comincia con \"-\" non si passa a xdg-open");
  posix_spawnattr_t attr;
  if (const int rc = posix_spawnattr_init(&attr); rc != 0) {
    TStatus status = SystemFailure(kShellOpenFailed, address, rc);
    status.SystemText.insert(0, "xdg-open: ");
    return status;
  }
  // The child starts with no blocked signals and the default actions for the two that a host
  // commonly ignores; the caller's own signal handling is left as it is.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The browser gets standard input, output and error only, not the host's files and sockets.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_t* actionsPtr = nullptr;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (posix_spawn_file_actions_init(&actions) == 0) {
    if (posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0) {
      actionsPtr = &actions;
    } else {
      posix_spawn_file_actions_destroy(&actions);
    }
  }
#else
  (void)actions;
#endif

  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const auto started = std::chrono::steady_clock::now();
  const std::chrono::milliseconds earlyEnd(earlyEndMs.load());
  int rc = posix_spawnp(&pid, program.c_str(), actionsPtr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (actionsPtr) posix_spawn_file_actions_destroy(actionsPtr);
  if (rc != 0) {
    // Not installed, or not startable: the user is told, with the system's words.
    TStatus status = SystemFailure(kShellOpenFailed, address, rc);
    status.SystemText.insert(0, "xdg-open: ");
    return status;
  }

  KeepLibraryLoaded();
  // Reap exactly this child, off the caller's thread: no SIGCHLD handler is installed and no
  // other child is waited for. With SIGCHLD ignored by the host the kernel reaps it and
  // waitpid simply returns ECHILD: its status is unknown and nothing is told.
  try {
    std::thread([pid, started, earlyEnd, address, onEarlyFailure = std::move(onEarlyFailure)] {
      int status = 0;
      pid_t reaped = 0;
      while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (reaped != pid || !onEarlyFailure) return;
      // Later, the status is the browser's that xdg-open ran in the foreground.
      if (std::chrono::steady_clock::now() - started > earlyEnd) return;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
      try {
        onEarlyFailure(OpenerEnded(address, status));
      } catch (...) {
        // Nothing may leave a detached thread; the caller's report itself failed.
      }
    }).detach();
  } catch (const std::exception&) {
    // No thread to spare: the child stays a zombie until the process ends and its own failure
    // goes untold; the start worked, which is what the caller learns.
  }
  return {};
}

}  // namespace pv::platform
