// The exports of libpagevigil.so in a process without a QApplication.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pagevigil/Version.h"
#include "tests/host/PluginLoader.h"

namespace pv::host {
namespace {

using testsupport::TLoadedPlugin;

// None of the literal strings expected below contains '#', so a byte that still holds it counts as
// not written.
constexpr char kFill = '#';

struct TBuffer {
  char bytes[128];
  TBuffer() { std::memset(bytes, kFill, sizeof bytes); }
  bool Untouched() const {
    for (char c : bytes)
      if (c != kFill) return false;
    return true;
  }
};

TEST(Exports, OnlyTheFourAreVisible) {
  const TLoadedPlugin& p = TLoadedPlugin::Get();
  ASSERT_NE(p.Query, nullptr);
  ASSERT_NE(p.Init, nullptr);
  ASSERT_NE(p.Function, nullptr);
  ASSERT_NE(p.Free, nullptr);
  // RTLD_NOLOAD loads nothing and yields a handle only if the library is already in the process,
  // so Get() must have run first.
  void* handle = dlopen(PV_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  // pv::ui::TMain::FormCreate() and pv::watch::TPageStore::LoadPageList() stay inside.
  for (const char* hidden : {"_ZN2pv2ui5TMain10FormCreateEv", "_ZN2pv5watch10TPageStore12LoadPageListEv"})
    EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
  // Gives back only the reference that dlopen added; the loaded plug-in keeps its own, and later
  // tests go on using it.
  dlclose(handle);
}

TEST(Exports, IdentityBeforeInit) {
  TBuffer name, version, description, reserved, id;
  uint8_t count = 0;
  // Each field gets a buffer of its own, so a string written to the wrong one shows up in the
  // comparisons.
  TPluginInfo info{name.bytes, version.bytes, description.bytes, reserved.bytes, id.bytes, &count};
  EXPECT_EQ(TLoadedPlugin::Get().Query(&info), 1);
  EXPECT_STREQ(id.bytes, "PGVIGL");
  EXPECT_STREQ(name.bytes, "Page Vigil");
  EXPECT_STREQ(version.bytes, PV_VERSION);
  EXPECT_STREQ(description.bytes, "Monitora i siti preferiti e avvisa l'utente in caso di modifiche");
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(reserved.Untouched());
  // The copy writes the string and its NUL, nothing beyond.
  EXPECT_EQ(id.bytes[7], kFill);
}

TEST(Exports, CommandTable) {
  struct Row {
    uint8_t reserved[3];
    uint8_t index;
    const char* caption;
    const char* name;
  };
  const Row rows[] = {
      {{0, 0, 0}, 1, "Check", "pgvgltrcheck"},
      {{0, 0, 0}, 2, "Gestione Pagine", "pgvglrgestpagine"},
      {{0, 0, 0}, 3, "Frequenza Controllo", "pgvgltrfreq"},
      {{0, 0, 0}, 4, "About", "pgvgltrabout"},
      {{0xFF, 0x01, 0x80}, 2, "Gestione Pagine", "pgvglrgestpagine"},  // only byte 0 decides
      {{0x00, 0x00, 0x01}, 4, "About", "pgvgltrabout"},
  };
  // Indexed by command number: slots 1 to 4 are used and slot 0 stays null.
  TCommandProc seen[5] = {};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caption);
    TBuffer caption, name;
    TCommandProc proc = nullptr;
    TPluginCommand command{
        r.index, {r.reserved[0], r.reserved[1], r.reserved[2]}, caption.bytes, name.bytes, &proc};
    EXPECT_EQ(TLoadedPlugin::Get().Function(&command), 1);
    EXPECT_STREQ(caption.bytes, r.caption);
    EXPECT_STREQ(name.bytes, r.name);
    ASSERT_NE(proc, nullptr);
    // The last two rows ask again for commands 2 and 4 with other reserved bytes and must get the
    // same procedure as the first time.
    if (seen[r.index]) {
      EXPECT_EQ(seen[r.index], proc);
    }
    seen[r.index] = proc;
  }
  // Compares the six pairs of different commands, so no two may share a procedure.
  for (int i = 1; i <= 4; ++i)
    for (int j = i + 1; j <= 4; ++j) EXPECT_NE(seen[i], seen[j]);
}

TEST(Exports, IndexOutsideOneToFourWritesNothing) {
  // 0 and 5 lie just outside the valid range, and 255 is the largest value the index byte can
  // hold.
  for (int index : {0, 5, 255}) {
    SCOPED_TRACE(index);
    TBuffer caption, name;
    // Only compared, never called. Being non-null, it also reveals a library that would store a
    // null pointer on refusal.
    auto sentinel = reinterpret_cast<TCommandProc>(0x1234);
    TCommandProc proc = sentinel;
    TPluginCommand command{static_cast<uint8_t>(index), {2, 2, 2}, caption.bytes, name.bytes, &proc};
    EXPECT_EQ(TLoadedPlugin::Get().Function(&command), 0);
    EXPECT_TRUE(caption.Untouched());
    EXPECT_TRUE(name.Untouched());
    EXPECT_EQ(proc, sentinel);
  }
}

// Captures what the process writes on stderr while `fn` runs.
template <typename Fn>
std::string Stderr(Fn fn) {
  // Text still buffered from earlier must go to the real stderr before descriptor 2 is switched,
  // or it would end up in the capture.
  std::fflush(stderr);
  char path[] = "/tmp/pv-stderr-XXXXXX";
  int file = mkstemp(path);
  // Switching the descriptor rather than a stream also catches what the library writes; the
  // duplicate is the way back.
  int saved = dup(2);
  dup2(file, 2);
  fn();
  // Pushes out what fn left in the buffer while descriptor 2 still leads to the file.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

TEST(Exports, WithoutAQApplicationInitRefusesAndTheRestIsHarmless) {
  const TLoadedPlugin& p = TLoadedPlugin::Get();
  char dir[] = "/tmp/pv-noapp-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  TPluginInit init{7, dir};
  // Neither 0 nor 1, so the 0 expected below has to come from Init itself.
  int32_t result = -1;
  std::string message = Stderr([&] { result = p.Init(&init); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(message.find("QApplication"), std::string::npos) << message;
  // The procedures are handed out and return 1 although Init has just refused.
  for (uint8_t index = 1; index <= 4; ++index) {
    TCommandProc proc = p.Proc(index);
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc(0), 1) << int(index);
  }
  // Free returns 1 with no successful Init before it, and again when repeated.
  EXPECT_EQ(p.Free(nullptr), 1);
  EXPECT_EQ(p.Free(nullptr), 1);
  // Nothing was created in the data folder.
  EXPECT_EQ(access((std::string(dir) + "//PagevigilPages").c_str(), F_OK), -1);
  rmdir(dir);
}

}  // namespace
}  // namespace pv::host
