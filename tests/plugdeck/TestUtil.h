// Small helpers of the host's tests: environment overrides undone at scope end, a temporary
// folder, reading a file and the stand-in plug-in's call log.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pv::testsupport {

using TEnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class TEnvOverride {
 public:
  // A value of nullopt unsets the variable.
  explicit TEnvOverride(TEnvChanges changes) {
    for (auto& [name, value] : changes) {
      const char* old = getenv(name.c_str());
      // The old value is read before the change, and an unset variable is kept as nullopt so that
      // it is unset again later.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      Apply(name, value);
    }
  }
  ~TEnvOverride() {
    // Newest first, for a name listed twice: X=1 changed to 2 and then to 3 saves 1 and 2, and
    // restoring 2 and then 1 ends at 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
  }
  TEnvOverride(const TEnvOverride&) = delete;
  TEnvOverride& operator=(const TEnvOverride&) = delete;

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pvhost-XXXXXX").string();
    // mkdtemp replaces the X letters inside pattern, which then holds the real name; if it fails,
    // the path stays empty.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TTempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing out of a
    // destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, just as an empty file does.
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::istringstream in(ReadText(path));
  std::vector<std::string> lines;
  // A newline at the end of the file adds no empty last line, and an empty file gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace pv::testsupport
