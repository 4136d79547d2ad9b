// The test web server as a program: serves a folder under /files/ plus the scripted addresses
// of TestServer on 127.0.0.1, prints its port and runs until told to stop.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/testserver/TestServer.h"

namespace {

constexpr const char* kUsage = R"(usage: pvtestserver [--root DIR] [--port N]

Serves DIR (default: nothing) on http://127.0.0.1:PORT/files/<path> together with the scripted
addresses /status/<code>, /bytes/<n>, /chunked/<n>, /redirect/<k>, /drop/<n>, /stall/<n>,
/hang, /endless, /agent and /headers.

At start it prints "port N" on standard output, one line, and flushes it. It listens on an
ephemeral port unless --port is given.

It runs until it receives SIGTERM or SIGINT, or until its standard input is closed when that
is a pipe, a socket or a terminal (standard input from /dev/null or a file is not watched).
It then stops and exits with status 0. It exits with 2 on bad usage and 1 when it cannot
listen.
)";

// Empty on purpose: the default action would end the process before the server stops, and an
// ignored signal would not interrupt the wait.
void NoOp(int) {}

// Other kinds of input, such as /dev/null, would report their end at once and stop the server
// right after its start. A closed descriptor is not watched either.
bool WatchesInput() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(STDIN_FILENO);
}

int Usage(const char* problem) {
  std::fprintf(stderr, "pvtestserver: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path root;
  int port = 0;
  // An option without its value matches no branch with a value and ends in the last one, as
  // incomplete.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      long value = std::strtol(argv[++i], &end, 10);
      // errno catches overflow, `*end` trailing characters as in "80x", and `end == argv[i]` an
      // argument without digits. errno was cleared first because strtol does not reset it on
      // success.
      if (errno != 0 || *end != '\0' || end == argv[i] || value < 0 || value > 65535)
        return Usage("--port needs a number from 0 to 65535");
      port = static_cast<int>(value);
    } else {
      return Usage(("unknown or incomplete argument: " + arg).c_str());
    }
  }
  if (!root.empty() && !std::filesystem::is_directory(root)) return Usage("--root needs a folder");

  // The server's threads start with both signals blocked, so only the wait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  struct sigaction action {};
  action.sa_handler = NoOp;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

  try {
    pv::testserver::TestServer server(root, port);
    std::printf("port %d\n", server.Port());
    // Standard output into a pipe is buffered, so without the flush a parent waiting for the port
    // would get nothing.
    std::fflush(stdout);

    bool watchInput = WatchesInput();
    // Both signals are removed explicitly, in case the process was started with them blocked.
    // ppoll swaps the mask in atomically: a signal that came earlier stays pending and ends the
    // wait instead of being lost.
    sigset_t waitMask = previous;
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    for (;;) {
      // ppoll ignores a negative descriptor, so without watched input only a signal ends the wait.
      pollfd p{watchInput ? STDIN_FILENO : -1, POLLIN, 0};
      int r = ::ppoll(&p, 1, nullptr, &waitMask);
      if (r < 0) {
        if (errno == EINTR) break;  // a stop signal
        return 1;
      }
      if (r > 0) {
        // Input is read and thrown away, or it would keep ppoll returning at once. A read of 0
        // bytes means the other side closed; an interrupted or empty read just waits again.
        char buffer[4096];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
      }
    }
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pvtestserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
