/*
 * Makes temporary folders that vanish with their object, and reads, writes and lists files for
 * tests. The constructor creates a folder under a name no other folder has and keeps it in path_;
 * operator/ builds paths below it, and the destructor deletes the whole tree. Windows goes through
 * the ANSI calls and its own recursive delete, other systems through mkdtemp and std::filesystem.
 * Making a folder and writing a file throw on failure, while reading and listing give an empty
 * result.
 */
#include "tests/support/TempFiles.h"
#include <algorithm>

#include <stdlib.h>

#ifdef _WIN32
#include "platform/win32/WinHeaders.h"
#endif

#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace pv::testsupport {

#ifdef _WIN32
// Names in the ANSI code page: the folder is made and removed with the ANSI calls, as the
// plug-in uses it.
namespace {
// Empties the folder first, depth first, because RemoveDirectoryA removes only an empty folder.
void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      // Without this the recursion would enter the folder itself again and climb into its parent.
      if (name == "." || name == "..") continue;
      const std::string child = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        DeleteFileA(child.c_str());
    } while (FindNextFileA(find, &found));
    // An open search handle would keep the folder from being removed below.
    FindClose(find);
  }
  RemoveDirectoryA(path.c_str());
}
}  // namespace

TTempDir::TTempDir(std::string_view prefix) {
  char temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(MAX_PATH, temp);
  std::string base(temp, n);
  if (!base.empty() && base.back() == '\\') base.pop_back();
  // CreateDirectoryA fails on a name that exists, so each further attempt adds one to the tick
  // count in the name.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = base + "\\" + std::string(prefix) + "-" +
                                  std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetTickCount() + attempt);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a folder in " + base);
}

TTempDir::~TTempDir() {
  RemoveTree(path_);
}
#else
TTempDir::TTempDir(std::string_view prefix) {
  std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder from " + pattern);
  path_ = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
#endif

std::string TTempDir::operator/(std::string_view name) const {
#ifdef _WIN32
  return path_ + "\\" + std::string(name);
#else
  return path_ + "/" + std::string(name);
#endif
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadFileLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pv::testsupport
