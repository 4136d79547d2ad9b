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

// The temporary folder's <prefix>-<pid>-<test name> for the running test. The "/" of a
// parameterised test's name is written as "_": a "/" would make the folder a subfolder, and
// removing it would leave its parent behind.
inline std::filesystem::path TestFolder(std::string_view prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return std::filesystem::temp_directory_path() /
         (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + name);
}

// After the program's last test: fails when anything named <prefix>-<pid>-... is left in the
// temporary folder.
class TNoLeftovers : public ::testing::Environment {
 public:
  explicit TNoLeftovers(std::string prefix) : prefix_(std::move(prefix)) {}
  void TearDown() override {
    const std::string mine = prefix_ + "-" + std::to_string(::getpid()) + "-";
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(mine, 0) == 0) left.push_back(name);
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
