// plugdeck-host on a real X display (Xvfb), with Qt's own X11 platform: the display check lets
// it start, the window comes up, and the quit still frees before it unloads.

#include <gtest/gtest.h>

#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"
#include "tests/support/Xvfb.h"
#include "tools/plugdeck-host/HostOptions.h"

namespace fs = std::filesystem;
using pv::testsupport::ReadFileLines;
using pv::testsupport::TEnvChanges;
using pv::testsupport::TEnvOverride;
using pv::testsupport::TTempDir;
using pv::testsupport::TXvfb;

namespace {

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
