// Reading the data folder's files: whole regular files within their limit, nothing else.
#include "platform/FileAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TempFiles.h"

namespace pv::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, TheLimitHoldsForWhatIsReadNotOnlyForTheSizeStated) {
  testsupport::TTempDir temp("pv-read");
  const std::string file = temp / "f";
  testsupport::WriteFileBytes(file, "0123456789");
  // /proc files say they are empty and hold more: only what is read tells.
  const std::string proc = "/proc/self/mountinfo";
  ASSERT_EQ(fs::file_size(proc), 0u);
  struct Case {
    std::string path;
    std::size_t limit;
    TFileRead result;
  };
  const Case cases[] = {
      {file, 10, TFileRead::kRead},
      {file, 9, TFileRead::kUnreadable},
      {proc, 16, TFileRead::kUnreadable},
      {proc, std::size_t{1} << 24, TFileRead::kRead},
      {temp / "missing", 10, TFileRead::kMissing},
  };
  for (const Case& c : cases) {
    std::string bytes = "left over";
    EXPECT_EQ(ReadRegularFile(c.path, c.limit, bytes), c.result) << c.path << " " << c.limit;
    if (c.result == TFileRead::kRead) {
      EXPECT_FALSE(bytes.empty()) << c.path;
      EXPECT_LE(bytes.size(), c.limit) << c.path;
    } else {
      EXPECT_TRUE(bytes.empty()) << c.path;
    }
  }
}

}  // namespace
}  // namespace pv::platform
