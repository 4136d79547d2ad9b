// Options, defaults and the checks made before the plug-in or Qt are touched.
#include "tools/plugdeck-host/HostOptions.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace pv::host {

namespace {

// Turns the command line into a THostOptions, works out default paths for the plug-in and its
// data, and probes for a display, so that a problem can be told as text before a window exists.
// ParseHostOptions leaves a path that was not given empty; PrepareDataDir replaces an empty folder
// with the default one. DisplayProblem picks the X or Wayland test from the environment, and both
// end in a socket connection with a time limit. No state is kept between calls: the environment is
// read afresh each time.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Takes the text after "=" or else the next argument. In the second case `i` moves onto that
// argument, so the caller's loop does not read the value as an option: with {"--data", "/tmp/x"}
// and i = 0, `value` becomes "/tmp/x" and i becomes 1.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               const std::string& inlineValue, bool hasInline, std::string& value, std::string& error) {
  if (hasInline) {
    value = inlineValue;
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    error = "option " + name + " needs a value";
    return false;
  }
  // Catches both "--data=" and an empty next argument, because an empty string in THostOptions
  // stands for an option that was not given.
  if (value.empty()) {
    error = "option " + name + " needs a non-empty value";
    return false;
  }
  return true;
}

// A connection attempt that gives up after `timeoutMs`, so an unreachable remote display
// cannot hang the start.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
  int flags = fcntl(fd, F_GETFL, 0);
  // Non-blocking mode makes connect return at once and leaves the waiting to poll. The old flags
  // are not restored, as both callers close the socket right afterwards.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd, POLLOUT, 0};
  // 0 is a timeout and -1 an error; both count as no answer.
  if (poll(&p, 1, timeoutMs) != 1) return false;
  // A writable socket only means that the attempt has ended. SO_ERROR tells how: 0 is a connection
  // made, anything else the reason it failed.
  int err = 0;
  socklen_t len = sizeof err;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// An abstract name has no file and is marked by a leading zero byte. It is therefore copied to
// sun_path from index 1, behind a zero of the cleared structure.
bool UnixSocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t offset = abstract ? 1 : 0;
  // Leaves room for one zero byte, in front of an abstract name or after a file path. With the 108
  // bytes of Linux a file path may have 107 characters, an abstract name 106.
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // The length must be exact: in an abstract name every counted byte belongs to the name, so
  // padding would address another socket. "/tmp/.X11-unix/X0" has 17 characters and gives the
  // offset plus 18 in both forms, once for the closing zero and once for the leading one.
  socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ConnectWithin(fd, reinterpret_cast<sockaddr*>(&address), length, 2000);
  close(fd);
  return ok;
}

// Tries the addresses of `host` in turn until one accepts. The 2 seconds hold for each address, so
// three silent ones take about 6, and the name lookup comes on top.
bool TcpAnswers(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    ok = ConnectWithin(fd, a->ai_addr, a->ai_addrlen, 2000);
    close(fd);
  }
  freeaddrinfo(found);
  return ok;
}

// DISPLAY is [host]:number[.screen]; an empty host or "unix" is the local socket.
bool XDisplayAnswers(const std::string& display) {
  // The last colon is the separator, so a host that contains colons itself stays whole.
  std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  std::string rest = display.substr(colon + 1);
  std::size_t dot = rest.find('.');
  std::string number = rest.substr(0, dot);
  // Digits only, since the number goes into a socket path and through atoi.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  if (host.empty() || host == "unix") {
    std::string path = "/tmp/.X11-unix/X" + number;
    // An X server may listen on the socket file, on the abstract name or on both, so either answer
    // will do.
    return UnixSocketAnswers(path, false) || UnixSocketAnswers(path, true);
  }
  // Display n listens on TCP port 6000 + n: "box:10.0" leads to host "box", number "10" and port
  // 6010.
  return TcpAnswers(host, 6000 + std::atoi(number.c_str()));
}

// An absolute name is the socket's own path; any other is looked up in XDG_RUNTIME_DIR, so
// "wayland-0" with "/run/user/1000" gives "/run/user/1000/wayland-0".
bool WaylandAnswers(const std::string& display) {
  if (display.empty()) return false;
  if (display.front() == '/') return UnixSocketAnswers(display, false);
  std::string runtime = Env("XDG_RUNTIME_DIR");
  if (runtime.empty()) return false;
  return UnixSocketAnswers(runtime + "/" + display, false);
}

const char* const kHowToRun =
    "Start plugdeck-host in a desktop session, or give it a virtual display:\n"
    "  xvfb-run -a plugdeck-host\n"
    "or watch the scripted tour, which needs no display:\n"
    "  plugdeck-host --tour";

}  // namespace

// One pass from left to right; a repeated option overwrites its earlier value. After a false
// return `options` still holds what was read before the error.
bool ParseHostOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string inlineValue;
    bool hasInline = false;
    // Split at the first "=", so a value may contain more of them: "--data=/tmp/a=b" gives
    // "/tmp/a=b". "-h=1" is not split and ends as an unknown option.
    if (arg.rfind("--", 0) == 0) {
      std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasInline = true;
      }
    }
    bool flag = arg == "--help" || arg == "-h" || arg == "--tour";
    // Without this check "--tour=x" would be accepted and its value silently dropped.
    if (flag && hasInline) {
      error = "option " + arg + " takes no value";
      return false;
    }
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--tour") {
      options.Tour = true;
    } else if (arg == "--plugin") {
      if (!TakeValue(args, i, arg, inlineValue, hasInline, options.PluginPath, error)) return false;
    } else if (arg == "--data") {
      if (!TakeValue(args, i, arg, inlineValue, hasInline, options.DataDir, error)) return false;
    } else if (arg == "--screenshots") {
      if (!TakeValue(args, i, arg, inlineValue, hasInline, options.ScreenshotsDir, error)) return false;
      // Set here so that the check after the loop also catches --screenshots with --data, in
      // either order.
      options.Tour = true;
    } else {
      error = "unknown option " + args[i];
      return false;
    }
  }
  // The tour adds its pages and its interval to the folder it works in: never one of the
  // user's.
  if (options.Tour && !options.DataDir.empty()) {
    error = "the tour works in a fresh folder of its own, which it removes: --data cannot go with it";
    return false;
  }
  return true;
}

// Options, defaults and exit codes are written out by hand, so a change to ParseHostOptions, the
// default paths or the exit code enum has to be made here too.
std::string HelpText(const std::string& program) {
  return "Usage: " + program +
         " [--plugin PATH] [--data DIR] [--tour] [--screenshots DIR]\n"
         "\n"
         "A small plugdeck host: loads a plug-in library, shows its identity and its commands in a\n"
         "window menu (and in the tray icon where the desktop has a tray), and runs a command when\n"
         "you pick it. Quitting leaves the event loop, then calls plugdeckfree, then unloads the library.\n"
         "\n"
         "  --plugin PATH      the plug-in library (default: libpagevigil.so beside this program, else\n"
         "                     in the plug-in folder of its installation, lib/.../plugdeck)\n"
         "  --data DIR         the plug-in's data folder, created when missing\n"
         "                     (default: $XDG_DATA_HOME/plugdeck/Pagevigil,\n"
         "                     that is ~/.local/share/plugdeck/Pagevigil); a read-only folder\n"
         "                     is opened too, and the plug-in says what it cannot write\n"
         "  --tour             run a scripted tour without a display: two pages served on\n"
         "                     127.0.0.1 are added and checked, one of them changes and is\n"
         "                     reported; in a fresh data folder of its own, removed at the end\n"
         "  --screenshots DIR  run the tour and write a picture of each window to DIR (on the\n"
         "                     display when QT_QPA_PLATFORM=xcb, otherwise offscreen)\n"
         "  --help             this text\n"
         "\n"
         "Windows need a display: run it in a desktop session, or under a virtual one with\n"
         "  xvfb-run -a " +
         program +
         "\n"
         "\n"
         "Exit codes: 0 done; 1 plugdeckinit returned 0; 2 bad command line; 3 the library is\n"
         "missing or lacks the four exports (plugdeckquery, plugdeckinit, plugdeckfunction,\n"
         "plugdeckfree); 4 the data folder cannot be created; 5 no display; 6 the tour failed.\n";
}

// The link names the executable itself, whatever the working directory or argv[0]. If it cannot be
// read, the current folder stands in.
std::string ProgramDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec).string();
  return self.parent_path().string();
}

// A library beside the program wins over an installed one. When neither is there the path beside
// the program is still returned, so the result may name a file that does not exist.
std::string DefaultPluginPath() {
  fs::path beside = fs::path(ProgramDir()) / "libpagevigil.so";
#ifdef PV_INSTALLED_PLUGIN_DIR
  // An installed host finds the plug-in in the plug-in folder of its own prefix; a build tree
  // keeps the two side by side.
  std::error_code ec;
  if (!fs::exists(beside, ec)) {
    fs::path installed = fs::path(ProgramDir()) / PV_INSTALLED_PLUGIN_DIR / "libpagevigil.so";
    // Folds ".." steps as text, without following links: "/usr/bin/../lib" becomes "/usr/lib".
    if (fs::exists(installed, ec)) return installed.lexically_normal().string();
  }
#endif
  return beside.string();
}

std::string DefaultDataDir() {
  fs::path base;
  std::string xdg = Env("XDG_DATA_HOME");
  // The XDG base directory rules call a relative path invalid, so it is treated as unset.
  if (!xdg.empty() && xdg.front() == '/') {
    base = xdg;
  } else {
    std::string home = Env("HOME");
    // Without HOME the result is relative to the current folder until PrepareDataDir makes it
    // absolute.
    base = fs::path(home.empty() ? "." : home) / ".local" / "share";
  }
  return (base / "plugdeck" / "Pagevigil").string();
}

// `dir` is replaced only on success; after a failure it still holds what the caller passed.
bool PrepareDataDir(std::string& dir, std::string& error) {
  std::error_code ec;
  fs::path path = fs::absolute(dir.empty() ? DefaultDataDir() : dir, ec);
  if (ec) {
    error = "data folder " + dir + ": " + ec.message();
    return false;
  }
  path = path.lexically_normal();
  // A path that ends in a separator has an empty file name: "/srv/data/" becomes "/srv/data",
  // while "/" stays.
  if (path.has_filename() == false && path != path.root_path()) path = path.parent_path();
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path)) {
    error = "cannot create the data folder " + path.string() + (ec ? ": " + ec.message() : ": not a folder");
    return false;
  }
  // A folder the user may only read is still opened: the list can be looked at, and the
  // plug-in's own "Unable to write to ..." says what cannot be changed.
  dir = path.string();
  return true;
}

std::string DisplayProblem() {
  std::string platform = Env("QT_QPA_PLATFORM");
  // Qt allows parameters after ":" and fallbacks after ";". Only the first platform is judged, so
  // "wayland;xcb" counts as "wayland".
  std::string first = platform.substr(0, platform.find_first_of(";:"));
  for (const char* headless : {"offscreen", "minimal", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"}) {
    if (first == headless) return {};
  }
  std::string x = Env("DISPLAY");
  std::string wayland = Env("WAYLAND_DISPLAY");
  bool wantX = first.empty() || first == "xcb";
  // The prefix test also takes names such as "wayland-egl". With no platform set both kinds are
  // wanted, and one that answers is enough.
  bool wantWayland = first.empty() || first.rfind("wayland", 0) == 0;
  if (!wantX && !wantWayland) return {};  // a platform we do not know: let Qt judge it
  if (wantWayland && WaylandAnswers(wayland)) return {};
  if (wantX && XDisplayAnswers(x)) return {};
  std::string unset, silent;
  // Sorts each wanted variable into unset or silent. A dead DISPLAY=:9 without WAYLAND_DISPLAY
  // reads "no display answers at DISPLAY=:9; WAYLAND_DISPLAY not set".
  auto note = [&](bool wanted, const char* name, const std::string& value) {
    if (!wanted) return;
    std::string& list = value.empty() ? unset : silent;
    list += (list.empty() ? "" : ", ") + std::string(name) + (value.empty() ? "" : "=" + value);
  };
  note(wantX, "DISPLAY", x);
  note(wantWayland, "WAYLAND_DISPLAY", wayland);
  std::string what;
  if (!silent.empty()) what = "no display answers at " + silent;
  if (!unset.empty()) what += (what.empty() ? "" : "; ") + unset + " not set";
  return "plugdeck-host: no display to show windows on (" + what + ").\n" + kHowToRun;
}

}  // namespace pv::host
