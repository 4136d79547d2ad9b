/*
 * Runs child programs with a controlled environment and their output caught in files. StartProgram
 * prepares the environment and arguments, then takes posix_spawn, or fork and exec when an
 * address-space limit is wanted. WaitProgram reaps the child before it reads the files, so the
 * output is complete; both calls must be given the same folder. TEnvOverride instead changes the
 * calling process itself, and children started meanwhile inherit that.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempFiles.h"

extern char** environ;

namespace pv::testsupport {

namespace {

void Apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

TEnvOverride::TEnvOverride(TEnvChanges changes) {
  for (auto& [name, value] : changes) {
    const char* old = getenv(name.c_str());
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned. An unset variable is kept as nullopt, distinct from an empty one.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
  }
}

TEnvOverride::~TEnvOverride() {
  // Undone in reverse so that a name listed twice ends right: with A=1 changed to 2 and then 3,
  // the saved values 1 and 2 are put back as 2, then 1.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
}

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args, const TEnv& env,
                   const std::filesystem::path& tmp, const TStartOptions& options) {
  std::vector<std::string> vars;
  if (options.InheritEnvironment) {
    for (char** e = environ; *e; ++e) {
      std::string var = *e;
      // Inherited variables that env names are left out, so no name appears twice and an empty
      // value in env really removes the variable.
      if (!env.count(var.substr(0, var.find('=')))) vars.push_back(var);
    }
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) vars.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of vars, which must not change or grow until the program
  // has started. The same holds for argStrings below.
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  // By convention the first argument is the program itself. It is also the path that is run, with
  // no search through PATH.
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::filesystem::path out = tmp / "stdout", err = tmp / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.Stdin.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (options.AddressSpace == 0) {
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn sets no limits: the child sets its own before it becomes the program, with
  // nothing but system calls between the fork and the exec.
  const int fds[3] = {::open(options.Stdin.c_str(), O_RDONLY | O_CLOEXEC),
                      ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                      ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  // Soft and hard limit alike, so an unprivileged program cannot raise its own limit again.
  const rlimit limit{options.AddressSpace, options.AddressSpace};
  // On this path a program that cannot be executed still yields a valid pid and shows up as exit
  // code 127; -1 means that the fork itself failed.
  pid = ::fork();
  if (pid == 0) {
    // The copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 survive the exec while
    // the descriptors opened above close.
    for (int fd = 0; fd < 3; ++fd) ::dup2(fds[fd], fd);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent's copies are no longer needed; left open, they would add up with every start.
  for (int fd : fds) ::close(fd);
  return pid;
}

TRun WaitProgram(pid_t pid, const std::filesystem::path& tmp) {
  TRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    // A program killed by SIGTERM (15) gives 143, as in a shell. When there was no child to wait
    // for, Exit keeps its -1.
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.Out = ReadFileBytes((tmp / "stdout").string());
  run.Err = ReadFileBytes((tmp / "stderr").string());
  return run;
}

}  // namespace pv::testsupport
