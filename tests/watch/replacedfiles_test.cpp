// A file the plug-in replaces as a whole keeps what its owner set: its mode and, where the
// process may give it, its owner and group.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempFiles.h"
#include "watch/PageStore.h"

namespace pv::watch {
namespace {

TEST(ReplacedFilesTest, KeepTheirModeAndOwner) {
  testsupport::TTempDir dir("pv-replaced");
  TKeyNumbers numbers;
  TPageStore store(dir.Path(), numbers);
  store.StartUp();
  store.AddPage("http://a/");
  WriteSnapshotFile(store.SnapshotFile("URL0"), {"old"});
  WriteFilterText(store.FilterFile("URL0"), "word");

  const struct {
    const char* name;
    std::string path;
    std::function<void()> replace;
  } files[] = {
      {"settings", store.SettingsFile(), [&] { store.AddPage("http://b/"); }},
      {"settings (interval)", store.SettingsFile(), [&] { store.WriteInterval(90000); }},
      {"snapshot", store.SnapshotFile("URL0"),
       [&] { WriteSnapshotFile(store.SnapshotFile("URL0"), {"new"}); }},
      {"filter", store.FilterFile("URL0"), [&] { WriteFilterText(store.FilterFile("URL0"), "other"); }},
  };
  // Root may give a file away, as when the user's files were once written by root.
  const bool mayChown = ::geteuid() == 0;
  for (const auto& file : files) {
    for (const mode_t mode : {0600, 0640, 0604, 0664}) {
      SCOPED_TRACE(std::string(file.name) + " " + std::to_string(mode));
      ASSERT_EQ(::chmod(file.path.c_str(), mode), 0);
      const uid_t owner = mayChown ? 4321 : ::geteuid();
      const gid_t group = mayChown ? 4322 : ::getegid();
      ASSERT_EQ(::chown(file.path.c_str(), owner, group), 0);
      file.replace();
      struct stat st {};
      ASSERT_EQ(::stat(file.path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(st.st_uid, owner);
      EXPECT_EQ(st.st_gid, group);
    }
  }
  // The changes did take place.
  EXPECT_EQ(store.ReadInterval(), 90000u);
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadSnapshotFile(store.SnapshotFile("URL0"), lines));
  EXPECT_EQ(lines, std::vector<std::string>{"new"});
}

}  // namespace
}  // namespace pv::watch
