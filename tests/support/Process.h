// Other programs run from the tests: environment overrides undone at scope end, and a program
// started with its output caught in files, then waited for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pv::testsupport {

using TEnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Changes this process's environment until the end of the scope.
class TEnvOverride {
 public:
  // A value of nullopt unsets the variable.
  explicit TEnvOverride(TEnvChanges changes);
  ~TEnvOverride();
  TEnvOverride(const TEnvOverride&) = delete;
  TEnvOverride& operator=(const TEnvOverride&) = delete;

 private:
  TEnvChanges saved_;
};

using TEnv = std::map<std::string, std::string>;  // an empty value unsets the variable

struct TRun {
  int Exit = -1;  // the exit code, 128 + the signal when killed, -1 when it never ran
  std::string Out, Err;
};

struct TStartOptions {
  std::filesystem::path Stdin = "/dev/null";
  // False: the program sees only the variables of `env`, not this process's environment.
  bool InheritEnvironment = true;
  // Not 0: the program's address space is limited to this many bytes (RLIMIT_AS).
  std::size_t AddressSpace = 0;
};

// Starts `program` with `args` in this process's environment changed by `env`, its standard
// output and error into the files stdout and stderr of `tmp`. -1 when it cannot be started.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args, const TEnv& env,
                   const std::filesystem::path& tmp, const TStartOptions& options = {});

// Waits for the program StartProgram gave `pid` for and collects its output from `tmp`.
TRun WaitProgram(pid_t pid, const std::filesystem::path& tmp);

}  // namespace pv::testsupport
