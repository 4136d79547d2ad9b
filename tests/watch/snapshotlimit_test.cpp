// What may be written as a snapshot can be read back: the limit the reader takes covers the
// lines of any page the fetcher keeps, and the writer refuses more.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "html/PageText.h"
#include "tests/support/TempFiles.h"
#include "watch/PageFetcher.h"
#include "watch/PageStore.h"

namespace pv::watch {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The page that grows most: every byte one that becomes a 3-byte character (0x80, the euro
// sign in windows-1252), all of it one line between two tags.
TEST(SnapshotLimitTest, ThePageThatGrowsMostTakesThreeBytesAByteAndOneLineBreak) {
  const std::size_t euros = std::size_t{1} << 20;
  const std::string page = "<p>" + std::string(euros, '\x80') + "<p>";
  Lines lines;
  html::PageToLines(page, lines, "text/html; charset=windows-1252");
  std::size_t snapshot = 0;
  for (const auto& line : lines) snapshot += line.size() + 2;
  EXPECT_EQ(snapshot, 3 * euros + 2);
  // So a page at the fetcher's cap gives at most this.
  EXPECT_EQ(kSnapshotLimit, 3 * FetchLimits{}.MaxBody + 2);
}

TEST(SnapshotLimitTest, ASnapshotAtTheLimitIsWrittenAndReadBackOneByteMoreIsRefused) {
  testsupport::TTempDir dir("pv-snapshotlimit");
  const std::string file = dir / "URL0.txt";
  WriteSnapshotFile(file, {"old"});
  {
    // One line and its CR LF: one byte over the limit.
    const Lines over{std::string(kSnapshotLimit - 1, 'x')};
    EXPECT_THROW(WriteSnapshotFile(file, over), std::runtime_error);
  }
  Lines read;
  ASSERT_TRUE(ReadSnapshotFile(file, read));
  EXPECT_EQ(read, Lines{"old"});

  {
    Lines at{std::string(kSnapshotLimit - 5, 'y'), "z"};
    WriteSnapshotFile(file, at);
  }
  EXPECT_EQ(fs::file_size(file), kSnapshotLimit);
  ASSERT_TRUE(ReadSnapshotFile(file, read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].size(), kSnapshotLimit - 5);
  EXPECT_EQ(read[1], "z");
}

}  // namespace
}  // namespace pv::watch
