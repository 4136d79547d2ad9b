// Loading a plug-in library and the records of its four exports, against stand-in libraries.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"
#include "tools/plugdeck-loader/PluginLibrary.h"

namespace fs = std::filesystem;
using pv::host::TPluginCommandRow;
using pv::host::TPluginLibrary;
using pv::testsupport::ReadFileLines;
using pv::testsupport::TEnvOverride;
using pv::testsupport::TTempDir;

namespace {

TEST(PluginLibrary, RefusesWhatIsNotAPlugdeckPlugin) {
  TTempDir tmp;
  fs::path text = fs::path(tmp.Path()) / "libtext.so";
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // Load opens the file.
  std::ofstream(text) << "not a shared object\n";
  // Part is only a piece of the message, because the system's own reason may follow it. A folder
  // exists but is no library file, and counts as not found.
  struct {
    std::string Path;
    std::string Part;
  } cases[] = {
      {(fs::path(tmp.Path()) / "missing.so").string(),
       "plug-in library not found: " + (fs::path(tmp.Path()) / "missing.so").string()},
      {fs::path(tmp.Path()).string(), "plug-in library not found"},
      {text.string(), "cannot load the plug-in library " + text.string() + ": "},
      {PV_NO_EXPORTS, "is not a plugdeck plug-in: it does not export plugdeckfunction, plugdeckfree"},
  };
  // Each row gets a new library object, so no state is left over from the refusal before it.
  for (const auto& c : cases) {
    TPluginLibrary library;
    std::string error;
    EXPECT_FALSE(library.Load(c.Path, error)) << c.Path;
    EXPECT_NE(error.find(c.Part), std::string::npos) << error;
    EXPECT_FALSE(library.Loaded());
  }
  // The refused library was closed again.
  EXPECT_EQ(dlopen(PV_NO_EXPORTS, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(PluginLibrary, PassesTheRecordsOfTheFourExports) {
  TTempDir tmp;
  fs::path log = fs::path(tmp.Path()) / "calls.log";
  // Set before Load and outside the inner block, because the plug-in still looks up the path while
  // it is being unloaded.
  TEnvOverride env(pv::testsupport::TEnvChanges{{"PVFAKE_LOG", log.string()}});
  {
    TPluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(PV_FAKE_PLUGIN, error)) << error;

    pv::host::TPluginIdentity identity = library.Query();
    EXPECT_EQ(identity.Id, "FAKE");
    EXPECT_EQ(identity.Name, "Fake Plug-in");
    EXPECT_EQ(identity.Version, "9.1");
    EXPECT_EQ(identity.Description, "Records what the host calls");
    EXPECT_EQ(identity.CommandCount, 4u);

    EXPECT_EQ(library.Init("/data/folder"), 1);
    const char* captions[] = {"Primo", "Secondo", "Terzo", "Quarto"};
    for (int i = 1; i <= 4; ++i) {
      TPluginCommandRow row;
      ASSERT_TRUE(library.Function(i, row)) << i;
      EXPECT_EQ(row.Index, i);
      EXPECT_EQ(row.Caption, captions[i - 1]);
      EXPECT_EQ(row.CommandName, "fake" + std::to_string(i));
      ASSERT_NE(row.Proc, nullptr);
      // Calls straight into the plug-in, which is why a command line follows each function line in
      // the log.
      EXPECT_EQ(row.Proc(0), 1);
    }
    // 0 and 5 do reach the plug-in, which logs them and returns 0, and the row must then keep what
    // it held.
    for (int bad : {0, 5, 256 + 1}) {
      TPluginCommandRow row;
      row.Caption = "untouched";
      // 257 reaches the plug-in as the byte 1: only the low byte is a command number.
      EXPECT_EQ(library.Function(bad, row), bad == 257) << bad;
      if (bad != 257) {
        EXPECT_EQ(row.Caption, "untouched");
      }
    }
    EXPECT_EQ(library.Free(), 1);
    library.Unload();
    EXPECT_FALSE(library.Loaded());
    EXPECT_EQ(library.Free(), 0);  // nothing left to call
  }
  EXPECT_EQ(dlopen(PV_FAKE_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr);
  // The whole log is compared, so an extra call would fail too. The second Free leaves no line,
  // and 257 shows up as the last "function 1".
  std::vector<std::string> expected = {"query",
                                       "init /data/folder loop=-1 app=0",
                                       "function 1",
                                       "command 1 loop=-1 app=0",
                                       "function 2",
                                       "command 2 loop=-1 app=0",
                                       "function 3",
                                       "command 3 loop=-1 app=0",
                                       "function 4",
                                       "command 4 loop=-1 app=0",
                                       "function 0",
                                       "function 5",
                                       "function 1",
                                       "free loop=-1 app=0",
                                       "unload loop=-1 app=0"};
  EXPECT_EQ(ReadFileLines(log), expected);
}

}  // namespace
