// Reading the data folder's files: whole regular files within their limit, nothing else.
#include "platform/FileAccess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A try that failed keeps nothing open: the next one opens the file again and meets the same
// reason, not a descriptor that was closed already.
TEST(FileLock, ATryAfterAFailureFailsForTheSameReason) {
  testsupport::TTempDir temp("pv-lock");
  const std::string path = temp / "fifo.lock";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  TFileLock lock(path);
  ASSERT_EQ(lock.TryLock(), TLockTry::kFailed);
  const std::string first = lock.Problem();
  EXPECT_NE(first.find("not a regular file"), std::string::npos) << first;
  EXPECT_EQ(lock.TryLock(), TLockTry::kFailed);
  EXPECT_EQ(lock.Problem(), first);
  EXPECT_FALSE(lock.Held());
}

}  // namespace
}  // namespace pv::platform
