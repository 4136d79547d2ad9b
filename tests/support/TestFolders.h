// Folders that a test program makes in the temporary folder under names of its own process,
// and a check that it left none of them behind.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pv::testsupport {

// Every folder TestFolder named in this process, for the check at its end.
inline std::vector<std::filesystem::path>& NamedTestFolders() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}

// The temporary folder's <prefix>-<pid>-<test name> for the running test. The "/" of a
// parameterised test's name is written as "_": a "/" would make the folder a subfolder, and
// removing it would leave its parent behind.
inline std::filesystem::path TestFolder(std::string_view prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + name);
  NamedTestFolders().push_back(folder);
  return folder;
}

// After the program's last test: fails when the top folder in the temporary folder of a name
// that TestFolder gave with `prefix` is still there (for a name holding a "/", that is its
// parent). Only names this process gave count: a process of an earlier run with the same
// number may have left its own.
class TNoLeftovers : public ::testing::Environment {
 public:
  explicit TNoLeftovers(std::string prefix) : prefix_(std::move(prefix)) {}
  void TearDown() override {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    std::vector<std::string> left;
    std::error_code ec;
    for (const std::filesystem::path& folder : NamedTestFolders()) {
      const std::filesystem::path relative = folder.lexically_relative(temp);
      if (relative.empty()) continue;
      const std::string top = relative.begin()->string();
      if (top.rfind(prefix_ + "-", 0) == 0 && std::filesystem::exists(temp / top, ec) &&
          std::find(left.begin(), left.end(), top) == left.end())
        left.push_back(top);
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << "left in the temporary folder";
  }

 private:
  std::string prefix_;
};

// Registers TNoLeftovers for `prefix`; call it from a namespace-scope initialiser.
inline bool CheckNoLeftoversAtExit(std::string prefix) {
  ::testing::AddGlobalTestEnvironment(new TNoLeftovers(std::move(prefix)));
  return true;
}

}  // namespace pv::testsupport
