// Real files for tests: a temporary folder that is removed with everything in it, and whole-
// file reads and writes of exact bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pv::testsupport {

// A new folder /tmp/<prefix>-XXXXXX (on Windows in the user's temporary folder, and the prefix
// may hold letters of the ANSI code page), removed again by the destructor.
class TTempDir {
 public:
  explicit TTempDir(std::string_view prefix = "pv-test");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name ("\\" on Windows).
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// The bytes of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::filesystem::path& path);
// The lines of a file, without their line feeds (none when it cannot be read).
std::vector<std::string> ReadFileLines(const std::filesystem::path& path);
// Replaces a file with exactly `bytes`; throws std::runtime_error when that fails.
void WriteFileBytes(const std::string& path, std::string_view bytes);

// The names in a folder, sorted ("" entries never; an unreadable folder gives none).
std::vector<std::string> FolderNames(const std::string& folder);

}  // namespace pv::testsupport
