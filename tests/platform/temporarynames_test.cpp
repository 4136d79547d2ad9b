#include "platform/TemporaryNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pv::platform {
namespace {

TEST(TemporaryNames, AreReadBackAsTheirTargetAndWriter) {
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const std::string name = NewTemporaryName("Pagevigil.ini", 4294967295u);
    EXPECT_TRUE(names.insert(name).second) << name;  // two writes of one process never share one
    const auto read = ParseTemporaryName(name);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(read->Target, "Pagevigil.ini");
    EXPECT_EQ(read->Process, 4294967295u);
  }
}

TEST(TemporaryNames, OnlyTheWholePatternIsOne) {
  struct {
    const char* Name;
    const char* Target;  // nullptr: not a temporary name
    uint64_t Process;
  } cases[] = {
      {"URL0.txt.17.0.tmp", "URL0.txt", 17},
      {"a.b.c.1.2.tmp", "a.b.c", 1},
      {"URL0.txt.tmp", nullptr, 0},                // no numbers
      {"URL0.txt.17.tmp", nullptr, 0},             // one number only
      {".17.0.tmp", nullptr, 0},                   // no target
      {"URL0.txt.x7.0.tmp", nullptr, 0},           // not a number
      {"URL0.txt.17.0x.tmp", nullptr, 0},          //
      {"URL0.txt..0.tmp", nullptr, 0},             // empty number
      {"URL0.txt.12345678901.0.tmp", nullptr, 0},  // more digits than a process number has
      {"URL0.txt.17.0.tmpx", nullptr, 0},
      {"URL0.txt.17.0.TMP", nullptr, 0},
      {".tmp", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto read = ParseTemporaryName(c.Name);
    if (!c.Target) {
      EXPECT_FALSE(read) << c.Name;
      continue;
    }
    ASSERT_TRUE(read) << c.Name;
    EXPECT_EQ(read->Target, c.Target) << c.Name;
    EXPECT_EQ(read->Process, c.Process) << c.Name;
  }
}

}  // namespace
}  // namespace pv::platform
