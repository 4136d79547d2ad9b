// The host's command line, its default folders and the checks made before Qt starts.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"
#include "tools/plugdeck-host/HostOptions.h"

namespace fs = std::filesystem;
using pv::host::THostOptions;
using pv::testsupport::TEnvOverride;
using pv::testsupport::TTempDir;

namespace {

// One command line and what parsing it must give. The expected option values count only when Ok is
// true, and Error only when it is false.
struct TParseCase {
  std::vector<std::string> Args;
  bool Ok;
  std::string Plugin, Data, Screenshots;
  bool Help, Tour;
  std::string Error;  // a part of the message, when !Ok
};

// Options left out stay empty, as the first case shows; the parser fills in no default folder or
// plug-in. Asking for screenshots also turns the tour on, which is why --data is refused beside
// either of them, in any order.
TEST(HostOptions, ParsesEachOptionAndRejectsBadOnes) {
  const TParseCase cases[] = {
      {{}, true, "", "", "", false, false, ""},
      {{"--plugin", "/p/lib.so"}, true, "/p/lib.so", "", "", false, false, ""},
      {{"--plugin=/p/lib.so", "--data=/d"}, true, "/p/lib.so", "/d", "", false, false, ""},
      // The tour never works in a folder the user named.
      {{"--data", "rel/dir", "--tour"}, false, "", "", "", false, false, "--data cannot go with it"},
      {{"--screenshots=pics", "--data=d"}, false, "", "", "", false, false, "--data cannot go with it"},
      {{"--screenshots", "pics"}, true, "", "", "pics", false, true, ""},
      {{"--help"}, true, "", "", "", true, false, ""},
      {{"-h", "--plugin", "x"}, true, "x", "", "", true, false, ""},
      {{"--plugin"}, false, "", "", "", false, false, "--plugin needs a value"},
      {{"--data="}, false, "", "", "", false, false, "--data needs a non-empty value"},
      {{"--bogus"}, false, "", "", "", false, false, "unknown option --bogus"},
      {{"stray"}, false, "", "", "", false, false, "unknown option stray"},
      {{"--tour=yes"}, false, "", "", "", false, false, "--tour takes no value"},
  };
  for (const TParseCase& c : cases) {
    // Adds the arguments to each failure message, since the checks below would not tell which case
    // failed.
    SCOPED_TRACE(testing::PrintToString(c.Args));
    THostOptions options;
    std::string error;
    ASSERT_EQ(pv::host::ParseHostOptions(c.Args, options, error), c.Ok) << error;
    if (!c.Ok) {
      EXPECT_NE(error.find(c.Error), std::string::npos) << error;
      // After a refusal the contents of options are not checked, so callers should not rely on
      // them.
      continue;
    }
    EXPECT_EQ(options.PluginPath, c.Plugin);
    EXPECT_EQ(options.DataDir, c.Data);
    EXPECT_EQ(options.ScreenshotsDir, c.Screenshots);
    EXPECT_EQ(options.Help, c.Help);
    EXPECT_EQ(options.Tour, c.Tour);
  }
}

TEST(HostOptions, HelpNamesEveryOptionTheDefaultsAndHowToRunWithoutADisplay) {
  std::string help = pv::host::HelpText("plugdeck-host");
  for (const char* part :
       {"--plugin PATH", "--data DIR", "--tour", "--screenshots DIR", "--help", "libpagevigil.so",
        "$XDG_DATA_HOME/plugdeck/Pagevigil", "~/.local/share/plugdeck/Pagevigil", "xvfb-run", "plugdeckfree",
        "two pages", "read-only folder", "removed at the end"}) {
    // Only the presence of each part is checked, so the help can be reworded freely as long as
    // these names and phrases stay.
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

TEST(HostOptions, DefaultDataDirFollowsXdgDataHomeThenHome) {
  struct {
    std::optional<std::string> Xdg, Home;
    std::string Expected;
  } cases[] = {
      {"/xdg/data", "/home/u", "/xdg/data/plugdeck/Pagevigil"},
      {std::nullopt, "/home/u", "/home/u/.local/share/plugdeck/Pagevigil"},
      {"", "/home/u", "/home/u/.local/share/plugdeck/Pagevigil"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {"relative/data", "/home/u", "/home/u/.local/share/plugdeck/Pagevigil"},
  };
  // Unset, empty and relative values of XDG_DATA_HOME all lead to the folder below HOME; only an
  // absolute one is used.
  for (const auto& c : cases) {
    // Built anew in each pass, so the variables are restored before the next case sets its own.
    TEnvOverride env({{"XDG_DATA_HOME", c.Xdg}, {"HOME", c.Home}});
    EXPECT_EQ(pv::host::DefaultDataDir(), c.Expected);
  }
}

TEST(HostOptions, DefaultPluginIsBesideTheProgram) {
  fs::path plugin = pv::host::DefaultPluginPath();
  EXPECT_EQ(plugin.filename(), "libpagevigil.so");
  // The link /proc/self/exe names the running program, here the test itself, so the plug-in is
  // expected in the test's own folder whatever the current directory is.
  EXPECT_EQ(plugin.parent_path(), fs::canonical("/proc/self/exe").parent_path());
}

TEST(HostOptions, PrepareDataDirCreatesMissingFoldersAndGivesAnAbsolutePath) {
  TTempDir tmp;
  // Three levels are missing and the path ends in a slash: the call has to create them all and
  // rewrite dir in place without the slash.
  std::string dir = (fs::path(tmp.Path()) / "a" / "b" / "c").string() + "/";
  std::string error;
  ASSERT_TRUE(pv::host::PrepareDataDir(dir, error)) << error;
  EXPECT_EQ(dir, (fs::path(tmp.Path()) / "a" / "b" / "c").string());
  EXPECT_TRUE(fs::is_directory(dir));

  // The current directory belongs to the whole process, so it is saved here and put back before
  // the first check that could leave the test.
  fs::path cwd = fs::current_path();
  fs::current_path(fs::path(tmp.Path()));
  std::string relative = "rel";
  bool ok = pv::host::PrepareDataDir(relative, error);
  fs::current_path(cwd);
  ASSERT_TRUE(ok) << error;
  // A relative name is resolved against the directory current at the time of the call, so rel
  // becomes the temporary folder plus rel.
  EXPECT_EQ(relative, (fs::path(tmp.Path()) / "rel").string());
  EXPECT_TRUE(fs::is_directory(fs::path(tmp.Path()) / "rel"));
}

TEST(HostOptions, PrepareDataDirRefusesWhatCannotBeAFolder) {
  TTempDir tmp;
  fs::path file = fs::path(tmp.Path()) / "file";
  std::ofstream(file) << "x";
  // The first path is a regular file where the folder should be; the second needs that file as a
  // parent. Both must fail with the full path in the message.
  for (fs::path bad : {file, file / "below"}) {
    std::string dir = bad.string();
    std::string error;
    EXPECT_FALSE(pv::host::PrepareDataDir(dir, error)) << bad;
    EXPECT_NE(error.find("cannot create the data folder " + bad.string()), std::string::npos) << error;
  }
}

// A listening socket that a display check can reach.
class TListener {
 public:
  explicit TListener(const fs::path& unixPath) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    // The structure is zeroed and the copy stops one byte short, so the path always ends in a null
    // byte; a longer path would be cut.
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, unixPath.c_str(), sizeof a.sun_path - 1);
    // Nothing ever calls accept: a client's connect succeeds as soon as the socket listens,
    // because the system queues the connection.
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
  }
  // TCP on 127.0.0.1 at 6000 + a free display number, as a remote X display listens.
  TListener() {
    // Ports 6060 to 6159 are tried until one can be bound. If none can, Ok() stays false and
    // Display() stays -1.
    for (int n = 60; n < 160 && !ok_; ++n) {
      // A socket from a failed attempt is closed before the next one replaces it, so at most one
      // is open.
      if (fd_ >= 0) close(fd_);
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(6000 + n));
      // Bound to the loopback address only, so the port cannot be reached from other machines.
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
      if (ok_) display_ = n;
    }
  }
  ~TListener() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return ok_; }
  int Display() const { return display_; }

 private:
  // These starting values matter: the TCP constructor's loop reads ok_ and fd_ before it has set
  // them.
  int fd_ = -1;
  bool ok_ = false;
  int display_ = -1;
};

TEST(HostOptions, DisplayProblemSaysWhatIsMissingAndHowToRunInstead) {
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct {
    Env Vars;
    std::string Part;  // empty: no problem
  } cases[] = {
      {{{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}}, ""},
      {{{"QT_QPA_PLATFORM", "minimal"}, {"DISPLAY", std::nullopt}}, ""},
      {{{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
       "DISPLAY, WAYLAND_DISPLAY not set"},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-0"}},
       "(DISPLAY not set)"},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":9876"}}, "no display answers at DISPLAY=:9876"},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", "no-colon"}}, "no display answers at DISPLAY=no-colon"},
      {{{"QT_QPA_PLATFORM", std::nullopt},
        {"DISPLAY", ":9876"},
        {"WAYLAND_DISPLAY", "/nonexistent/wayland-0"}},
       "no display answers at DISPLAY=:9876, WAYLAND_DISPLAY=/nonexistent/wayland-0"},
  };
  // With the platform unset both display variables are named, while xcb looks at DISPLAY alone,
  // even when WAYLAND_DISPLAY is set. The offscreen and minimal platforms need no display.
  for (const auto& c : cases) {
    TEnvOverride env(c.Vars);
    std::string problem = pv::host::DisplayProblem();
    if (c.Part.empty()) {
      EXPECT_EQ(problem, "") << testing::PrintToString(c.Vars);
      continue;
    }
    EXPECT_NE(problem.find(c.Part), std::string::npos) << problem;
    // Each problem must also offer the two ways out, a virtual display and the tour.
    EXPECT_NE(problem.find("xvfb-run"), std::string::npos) << problem;
    EXPECT_NE(problem.find("--tour"), std::string::npos) << problem;
  }
}

TEST(HostOptions, DisplayProblemAcceptsADisplayThatAnswers) {
  TTempDir tmp;
  // Has to stay open during both Wayland checks, since a real connection is tried.
  TListener wayland(fs::path(tmp.Path()) / "wl-test");
  ASSERT_TRUE(wayland.Ok());
  {
    // No platform is chosen here, and one answering display is enough; WAYLAND_DISPLAY is an
    // absolute path and is used as it stands.
    TEnvOverride env({{"QT_QPA_PLATFORM", std::nullopt},
                      {"DISPLAY", std::nullopt},
                      {"WAYLAND_DISPLAY", (fs::path(tmp.Path()) / "wl-test").string()}});
    EXPECT_EQ(pv::host::DisplayProblem(), "");
  }
  {
    // Here the name is relative, so it is looked up in XDG_RUNTIME_DIR and leads to the same
    // socket.
    TEnvOverride env({{"QT_QPA_PLATFORM", "wayland"},
                      {"XDG_RUNTIME_DIR", fs::path(tmp.Path()).string()},
                      {"WAYLAND_DISPLAY", "wl-test"}});
    EXPECT_EQ(pv::host::DisplayProblem(), "");
  }
  TListener x;
  ASSERT_TRUE(x.Ok());
  TEnvOverride env(
      {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", "127.0.0.1:" + std::to_string(x.Display()) + ".0"}});
  EXPECT_EQ(pv::host::DisplayProblem(), "");
}

}  // namespace
