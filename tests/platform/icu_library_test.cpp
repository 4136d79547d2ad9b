// Which versions of ICU the loader tries, and in which order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/IcuLibrary.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;

// The build's version first whether or not it lies there, then the others newest first, each
// once; development links, full version names and other libraries are no versions.
TEST(IcuLibrary, TriesTheBuiltVersionThenTheOthersFoundNewestFirst) {
  pv::testsupport::TTempDir tmp{"icu-versions"};
  const fs::path root = tmp.Path();
  const fs::path a = root / "a", b = root / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  for (const char* name : {"libicuuc.so.70", "libicuuc.so.74", "libicuuc.so.74.2", "libicuuc.so",
                           "libicuuc.so.72", "libicui18n.so.76", "libicuuc.so.7x"})
    pv::testsupport::WriteFileBytes((a / name).string(), "");
  for (const char* name : {"libicuuc.so.74", "libicuuc.so.67"})
    pv::testsupport::WriteFileBytes((b / name).string(), "");
  using pv::platform::icu::VersionsToTry;
  EXPECT_EQ(VersionsToTry(72, {a.string(), b.string(), (root / "none").string()}),
            (std::vector<int>{72, 74, 70, 67}));
  EXPECT_EQ(VersionsToTry(76, {b.string()}), (std::vector<int>{76, 74, 67}));
  EXPECT_EQ(VersionsToTry(72, {}), std::vector<int>{72});
}

}  // namespace
