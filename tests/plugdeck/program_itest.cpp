// plugdeck-host as a person starts it: exit codes and messages for each kind of bad start.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/plugdeck/TestUtil.h"

extern char** environ;

namespace fs = std::filesystem;
using pv::testsupport::ReadLines;
using pv::testsupport::ReadText;
using pv::testsupport::TTempDir;

namespace {

struct TRun {
  int Exit = -1;
  std::string Out, Err;
};

// Runs the program with `args` in this process's environment changed by `env` (an empty
// value unsets the variable).
TRun RunHost(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const fs::path& tmp) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    if (!env.count(var.substr(0, var.find('=')))) vars.push_back(var);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) vars.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = {PV_HOST_PROGRAM};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  fs::path out = tmp / "stdout", err = tmp / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  TRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Out = ReadText(out);
  run.Err = ReadText(err);
  return run;
}

TEST(PlugdeckHostProgram, BadStartsEndWithAClearMessageAndTheirOwnExitCode) {
  TTempDir tmp;
  fs::path file = tmp.Path() / "file";
  std::ofstream(file) << "x";
  const std::string data = (tmp.Path() / "data").string();
  const std::map<std::string, std::string> noDisplay = {
      {"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  struct {
    std::vector<std::string> Args;
    std::map<std::string, std::string> Env;
    int Exit;
    std::string Err;  // a part of standard error; standard output for --help
  } cases[] = {
      {{"--help"}, noDisplay, 0, "Usage: plugdeck-host"},
      {{"--frobnicate"}, {}, 2, "unknown option --frobnicate\nTry 'plugdeck-host --help'."},
      {{"--plugin"}, {}, 2, "--plugin needs a value"},
      {{"--plugin", (tmp.Path() / "none.so").string()}, {}, 3, "plug-in library not found"},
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
    SCOPED_TRACE(testing::PrintToString(c.Args));
    TRun run = RunHost(c.Args, c.Env, tmp.Path());
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    const std::string& where = c.Exit == 0 ? run.Out : run.Err;
    EXPECT_NE(where.find(c.Err), std::string::npos) << where;
  }
}

TEST(PlugdeckHostProgram, CreatesTheDefaultDataFolderAndPassesItToThePlugin) {
  TTempDir tmp;
  fs::path log = tmp.Path() / "calls.log";
  fs::path xdg = tmp.Path() / "xdg";
  TRun run = RunHost({"--plugin", PV_FAKE_PLUGIN},
                     {{"QT_QPA_PLATFORM", "offscreen"},
                      {"XDG_DATA_HOME", xdg.string()},
                      {"PVFAKE_LOG", log.string()},
                      {"PVFAKE_QUIT", "1"}},
                     tmp.Path());
  EXPECT_EQ(run.Exit, 0) << run.Err;
  fs::path expected = xdg / "plugdeck" / "Pagevigil";
  EXPECT_TRUE(fs::is_directory(expected));
  std::vector<std::string> lines = ReadLines(log);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "init " + expected.string() + " loop=0 app=1");
  EXPECT_EQ(lines[lines.size() - 2], "free loop=0 app=1");
  EXPECT_EQ(lines.back(), "unload loop=0 app=1");
}

}  // namespace
