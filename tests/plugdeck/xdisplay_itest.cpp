// plugdeck-host on a real X display (Xvfb), with Qt's own X11 platform: the display check lets
// it start, the window comes up, and the quit still frees before it unloads.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"
#include "tools/plugdeck-host/HostOptions.h"

namespace fs = std::filesystem;
using pv::testsupport::ReadFileLines;
using pv::testsupport::TEnvChanges;
using pv::testsupport::TEnvOverride;
using pv::testsupport::TTempDir;

namespace {

// An Xvfb of this test's own on a display number it picks itself; stopped at the end.
class TXvfb {
 public:
  TXvfb() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "Xvfb";
    std::vector<std::string> args = {program, "-displayfd", "3", "-nolisten",
                                     "tcp",   "-screen",    "0", "800x600x24"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && poll(&p, 1, 20000) == 1) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~TXvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Empty when Xvfb could not be started.
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(RealDisplay, TheHostStartsOnAnXDisplayAndQuitsInOrder) {
  TXvfb x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  {
    TEnvOverride env(TEnvChanges{{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", x.Display()}});
    EXPECT_EQ(pv::host::DisplayProblem(), "");
  }
  TTempDir tmp;
  fs::path log = fs::path(tmp.Path()) / "calls.log";
  pv::testsupport::TRun run = pv::testsupport::WaitProgram(
      pv::testsupport::StartProgram(
          PV_HOST_PROGRAM, {"--plugin", PV_FAKE_PLUGIN, "--data", (fs::path(tmp.Path()) / "data").string()},
          {{"QT_QPA_PLATFORM", ""},
           {"WAYLAND_DISPLAY", ""},
           {"DISPLAY", x.Display()},
           {"PVFAKE_LOG", log.string()},
           {"PVFAKE_QUIT", "1"}},
          tmp.Path()),
      tmp.Path());
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Out.find("Fake Plug-in 9.1 loaded from"), std::string::npos) << run.Out;
  std::vector<std::string> lines = ReadFileLines(log);
  ASSERT_GE(lines.size(), 3u) << run.Err;
  EXPECT_EQ(lines[lines.size() - 2], "free loop=0 app=1");
  EXPECT_EQ(lines.back(), "unload loop=0 app=1");
}

}  // namespace
