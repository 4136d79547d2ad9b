// plugdeck-host as a person starts it: exit codes and messages for each kind of bad start.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"

namespace fs = std::filesystem;
using pv::testsupport::ReadFileBytes;
using pv::testsupport::ReadFileLines;
using pv::testsupport::TEnv;
using pv::testsupport::TRun;
using pv::testsupport::TTempDir;
using pv::testsupport::WaitProgram;

namespace {

pid_t StartHost(const std::vector<std::string>& args, const TEnv& env, const fs::path& tmp) {
  return pv::testsupport::StartProgram(PV_HOST_PROGRAM, args, env, tmp);
}

// Both calls must get the same folder, since the output of the program is kept there until it is
// collected.
TRun RunHost(const std::vector<std::string>& args, const TEnv& env, const fs::path& tmp) {
  return WaitProgram(StartHost(args, env, tmp), tmp);
}

TEST(PlugdeckHostProgram, BadStartsEndWithAClearMessageAndTheirOwnExitCode) {
  TTempDir tmp;
  // A plain file used as the parent of a data folder makes creating that folder fail for every
  // user, root included.
  fs::path file = fs::path(tmp.Path()) / "file";
  std::ofstream(file) << "x";
  const std::string data = (fs::path(tmp.Path()) / "data").string();
  // Empty values hide any display of the machine running the tests. --help must still succeed with
  // them, while a normal start must end with code 5.
  const TEnv noDisplay = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  // The codes tell the causes apart: 2 for the command line, 3 for the library, 4 for the data
  // folder, 5 for a missing display and 1 for a plug-in that refuses to start.
  struct {
    std::vector<std::string> Args;
    TEnv Env;
    int Exit;
    std::string Err;  // a part of standard error; standard output for --help
  } cases[] = {
      {{"--help"}, noDisplay, 0, "Usage: plugdeck-host"},
      {{"--frobnicate"}, {}, 2, "unknown option --frobnicate\nTry 'plugdeck-host --help'."},
      {{"--plugin"}, {}, 2, "--plugin needs a value"},
      {{"--plugin", (fs::path(tmp.Path()) / "none.so").string()}, {}, 3, "plug-in library not found"},
      {{"--plugin", PV_NO_EXPORTS, "--data", data}, {}, 3, "does not export plugdeckfunction, plugdeckfree"},
      {{"--plugin", PV_FAKE_PLUGIN, "--data", (file / "sub").string()},
       {},
       4,
       "cannot create the data folder"},
      {{"--plugin", PV_FAKE_PLUGIN, "--data", data}, noDisplay, 5, "xvfb-run -a plugdeck-host"},
      {{"--plugin", PV_FAKE_PLUGIN, "--data", data},
       {{"QT_QPA_PLATFORM", "offscreen"}, {"PVFAKE_INIT_RESULT", "0"}},
       1,
       "plugdeckinit returned 0"},
  };
  for (const auto& c : cases) {
    // Adds the arguments to every failure message below, so that the failing row can be told.
    SCOPED_TRACE(testing::PrintToString(c.Args));
    TRun run = RunHost(c.Args, c.Env, fs::path(tmp.Path()));
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    const std::string& where = c.Exit == 0 ? run.Out : run.Err;
    EXPECT_NE(where.find(c.Err), std::string::npos) << where;
  }
}

TEST(PlugdeckHostProgram, CreatesTheDefaultDataFolderAndPassesItToThePlugin) {
  TTempDir tmp;
  fs::path log = fs::path(tmp.Path()) / "calls.log";
  fs::path xdg = fs::path(tmp.Path()) / "xdg";
  // Without --data the folder has to come from XDG_DATA_HOME. PVFAKE_QUIT makes the plug-in queue
  // an exit during init, so the program ends as soon as its loop runs instead of waiting for a
  // user.
  TRun run = RunHost({"--plugin", PV_FAKE_PLUGIN},
                     {{"QT_QPA_PLATFORM", "offscreen"},
                      {"XDG_DATA_HOME", xdg.string()},
                      {"PVFAKE_LOG", log.string()},
                      {"PVFAKE_QUIT", "1"}},
                     fs::path(tmp.Path()));
  EXPECT_EQ(run.Exit, 0) << run.Err;
  // Qt never saw "--plugin": it would have tried to load the library as a Qt plugin of its own.
  EXPECT_EQ(run.Err.find("No such plugin"), std::string::npos) << run.Err;
  // The test creates no part of this path, not even xdg, so the host has to make all of it.
  fs::path expected = xdg / "plugdeck" / "Pagevigil";
  EXPECT_TRUE(fs::is_directory(expected));
  std::vector<std::string> lines = ReadFileLines(log);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "init " + expected.string() + " loop=0 app=1");
  EXPECT_EQ(lines[lines.size() - 2], "free loop=0 app=1");
  EXPECT_EQ(lines.back(), "unload loop=0 app=1");
}

// A data folder the user may only read is opened all the same, so the list can be looked at;
// the plug-in's own messages say what cannot be written. Run as an ordinary user where the
// test runs as root, for whom every folder is writable.
TEST(PlugdeckHostProgram, StartsWithADataFolderItCannotWrite) {
  TTempDir tmp;
  const fs::path root(tmp.Path());
  // The log has a folder of its own because the plug-in must be able to write it while the data
  // folder is closed to writing.
  const fs::path data = root / "data", home = root / "home", log = root / "log" / "calls.log";
  for (const fs::path& dir : {data, home, log.parent_path()}) fs::create_directories(dir);
  // Others may enter and list the root folder but not write in it, since the host may run as
  // another user below.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // Read and enter for everyone, write for no one, not even the owner.
  fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(home, fs::perms::all);
  fs::permissions(log.parent_path(), fs::perms::all);
  std::string program = PV_HOST_PROGRAM, plugin = PV_FAKE_PLUGIN;
  std::vector<std::string> args;
  // Permission bits do not stop root from writing, so the host is run under another user id here.
  if (geteuid() == 0) {
    // The ordinary user may not reach the build folder (a checkout in root's home, 0700):
    // what it runs is copied beside the data folder, which it may reach.
    const fs::path bin = root / "bin";
    fs::create_directory(bin);
    // Goes through pointers so that program and plugin themselves are changed to name the copies,
    // and the code below needs no second case.
    for (std::string* file : {&program, &plugin}) {
      const fs::path copy = bin / fs::path(*file).filename();
      fs::copy_file(*file, copy);
      fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
      *file = copy.string();
    }
    // Entering a folder needs execute permission on every folder above it, so one closed parent is
    // enough to keep the user out. The loop ends at the top, which is its own parent. This is a
    // limit of the machine and not of the host, hence a skip and not a failure.
    for (fs::path at = root; at != at.parent_path(); at = at.parent_path()) {
      if ((fs::status(at).permissions() & fs::perms::others_exec) == fs::perms::none)
        GTEST_SKIP() << "an ordinary user cannot reach " << root << ": " << at << " is closed to others";
    }
    // setpriv becomes the program to start, and the host is the first argument after its options,
    // so what is appended below reaches the host. Clearing the groups drops those of root, which
    // could otherwise still grant access.
    args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
    program = "/usr/bin/setpriv";
  }
  args.insert(args.end(), {"--plugin", plugin, "--data", data.string()});
  // Uses StartProgram directly because the program may now be setpriv and not the host.
  TRun run = WaitProgram(pv::testsupport::StartProgram(program, args,
                                                       {{"QT_QPA_PLATFORM", "offscreen"},
                                                        {"HOME", home.string()},
                                                        {"XDG_RUNTIME_DIR", ""},
                                                        {"PVFAKE_LOG", log.string()},
                                                        {"PVFAKE_QUIT", "1"}},
                                                       root),
                         root);
  EXPECT_EQ(run.Exit, 0) << run.Err;
  std::vector<std::string> lines = ReadFileLines(log);
  ASSERT_GE(lines.size(), 2u) << run.Err;
  // Reaching init with this path shows that the host accepted the folder and went on.
  EXPECT_EQ(lines[1], "init " + data.string() + " loop=0 app=1");
}

TEST(PlugdeckHostProgram, AStopSignalQuitsInOrder) {
  // Each signal gets a new folder, so the log and the captured output belong to one run only.
  for (int signal : {SIGINT, SIGTERM}) {
    TTempDir tmp;
    fs::path log = fs::path(tmp.Path()) / "calls.log";
    pid_t pid =
        StartHost({"--plugin", PV_FAKE_PLUGIN, "--data", (fs::path(tmp.Path()) / "data").string()},
                  {{"QT_QPA_PLATFORM", "offscreen"}, {"PVFAKE_LOG", log.string()}}, fs::path(tmp.Path()));
    // kill treats 0 and negative numbers as groups of processes, so a failed start must not get
    // that far.
    ASSERT_GT(pid, 0);
    // Running: the host says so once its window is up.
    for (int i = 0;
         i < 1000 && ReadFileBytes(fs::path(tmp.Path()) / "stdout").find("loaded from") == std::string::npos;
         ++i) {
      // Waits at most 1000 times 10 ms, about ten seconds, reading the output again each time. A
      // signal sent before the host is ready could end the process by default, with neither free
      // nor unload.
      usleep(10000);
    }
    kill(pid, signal);
    TRun run = WaitProgram(pid, fs::path(tmp.Path()));
    // An exit code of 0 means that the host ended in the normal way and was not killed by the
    // signal.
    EXPECT_EQ(run.Exit, 0) << signal << run.Err;
    std::vector<std::string> lines = ReadFileLines(log);
    ASSERT_GE(lines.size(), 2u) << signal;
    // The last two lines show the same order as a quit from the menu: free once the loop has been
    // left, then unload, with the application still there.
    EXPECT_EQ(lines[lines.size() - 2], "free loop=0 app=1") << signal;
    EXPECT_EQ(lines.back(), "unload loop=0 app=1") << signal;
  }
}

}  // namespace
