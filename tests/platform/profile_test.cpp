/*
 * Checks the reading and writing of an INI-style settings file, mostly by exact bytes. A test
 * plants content at the fixture's path, calls the profile functions on that path, and compares the
 * returned value, the bytes on disk and sometimes the names left in the folder. The path is the
 * only thing that ties one call to the next, so a write is proved by reading it back. Tables of
 * cases cover the parsing and editing rules; the later tests set obstacles such as a missing
 * folder, a read-only file, a size limit or planted links, and expect the old content to survive.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/TemporaryNames.h"
#include "tests/support/TempFiles.h"

namespace pv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using testsupport::FolderNames;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class ProfileTest : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialized in the order they are declared, and both
  // paths below are built from it. GoogleTest makes a new fixture for each test, so the settings
  // file does not exist until a test writes it.
  testsupport::TTempDir temp_{"pv-profile"};
  const std::string dir_ = temp_.Path();
  const std::string file_ = temp_ / "Pagevigil.ini";
};

// The content is a std::string because one case holds a NUL; that literal needs its s suffix, or
// the text would end at the NUL. An empty value stands both for a key not found and for a key with
// nothing after its "=".
struct ReadCase {
  const char* what;
  std::string content;
  const char* section;
  const char* key;
  std::string value;
};

TEST_F(ProfileTest, ReadsValuesByTheProfileRules) {
  // Longer than the 2047 bytes a read returns, so the case that uses it expects the first 2047 and
  // no failure.
  const std::string longValue(3000, 'v');
  // Some results come from two rules together. In "[S]", "[T", "K=1" the damaged header opens no
  // section, so K still belongs to S. The line "K=a\0b" is skipped whole, so the later "K=c"
  // counts as the first K. Of ""a"" only the outer pair of quotes goes, leaving "a" with its own.
  const std::vector<ReadCase> cases = {
      {"exact names", "[PAGINE]\r\nURL1=http://a\r\n", "PAGINE", "URL1", "http://a"},
      {"names ignore ASCII case", "[pagine]\r\nurl1=x\r\n", "PAGINE", "Url1", "x"},
      {"blanks around names and value", "  [ PAGINE ]  \r\n \t URL1 \t=  a b  \r\n", "PAGINE", " URL1 ",
       "a b"},
      {"LF-only lines", "[S]\nK=v\n", "S", "K", "v"},
      {"no break after the last line", "[S]\r\nK=v", "S", "K", "v"},
      {"double quotes stripped", "[S]\r\nK=\" a \"\r\n", "S", "K", " a "},
      {"single quotes stripped", "[S]\r\nK='a'\r\n", "S", "K", "a"},
      {"only one pair of quotes", "[S]\r\nK=\"\"a\"\"\r\n", "S", "K", "\"a\""},
      {"mismatched quotes kept", "[S]\r\nK=\"a'\r\n", "S", "K", "\"a'"},
      {"a lone quote kept", "[S]\r\nK=\"\r\n", "S", "K", "\""},
      {"value with = and |", "[S]\r\nK=a=b|c\r\n", "S", "K", "a=b|c"},
      {"first of duplicate keys", "[S]\r\nK=1\r\nk=2\r\n", "S", "K", "1"},
      {"first of duplicate sections", "[S]\r\nK=1\r\n[s]\r\nK=2\r\n", "S", "K", "1"},
      {"key of another section", "[A]\r\nK=1\r\n[B]\r\nJ=2\r\n", "B", "K", ""},
      {"missing section", "[A]\r\nK=1\r\n", "B", "K", ""},
      {"key before any section", "K=0\r\n[S]\r\n", "S", "K", ""},
      {"comment is no key", "[S]\r\n;K=1\r\n", "S", ";K", ""},
      {"line without = is no key", "[S]\r\nK\r\n", "S", "K", ""},
      {"header without ] is no header", "[S]\r\n[T\r\nK=1\r\n", "S", "K", "1"},
      {"line with NUL is not read", "[S]\r\nK=a\0b\r\nK=c\r\n"s, "S", "K", "c"},
      {"8-bit bytes kept", "[S]\r\nK=caff\xe8 \xff\r\n", "S", "K", "caff\xe8 \xff"},
      {"byte order mark", "\xEF\xBB\xBF[S]\r\nK=v\r\n", "S", "K", "v"},
      {"value cut to 2047 bytes", "[S]\r\nK=" + longValue + "\r\n", "S", "K", longValue.substr(0, 2047)},
      {"empty value", "[S]\r\nK=\r\n", "S", "K", ""},
  };
  for (const ReadCase& c : cases) {
    WriteFileBytes(file_, c.content);
    EXPECT_EQ(ReadProfileString(file_, c.section, c.key), c.value) << c.what;
    // The call for several keys must agree with the single read and answer in the order asked,
    // with "" in the place of a key that is not there.
    EXPECT_EQ(ReadProfileStrings(file_, c.section, {c.key, "none"}), (std::vector<std::string>{c.value, ""}))
        << c.what;
  }
}

TEST_F(ProfileTest, TellsAMissingKeyFromAnEmptyValue) {
  // A plain read gives "" for both of these keys, so only ProfileHasKey can tell them apart.
  WriteFileBytes(file_, "[S]\r\nEMPTY=\r\n;GONE=1\r\n");
  EXPECT_TRUE(ProfileHasKey(file_, "s", "empty"));
  EXPECT_FALSE(ProfileHasKey(file_, "S", "GONE"));
  EXPECT_FALSE(ProfileHasKey(file_, "T", "EMPTY"));
  EXPECT_FALSE(ProfileHasKey(dir_ + "/none.ini", "S", "EMPTY"));
}

struct NamesCase {
  const char* what;
  std::string content;
  std::size_t buffer;
  std::vector<std::string> names;
};

TEST_F(ProfileTest, KeyNamesComeInFileOrderThroughTheBuffer) {
  const std::string three = "[S]\r\nAB=1\r\n C =2\r\nDEF=3\r\n";  // needs 3 + 2 + 4 + 1 = 10 bytes
  // A name costs its length plus one NUL, and one more NUL ends the list. With 9 bytes, AB and C
  // use 5; DEF needs 4 and the final NUL 1, so it is left out whole, not cut. In the long-name
  // case B would still fit in the 8 bytes, but the list ends at the first name that does not.
  const std::vector<NamesCase> cases = {
      {"all fit", three, 10, {"AB", "C", "DEF"}},
      {"last one byte short", three, 9, {"AB", "C"}},
      {"only the final NUL", three, 1, {}},
      {"no buffer", three, 0, {}},
      {"a long name stops the list", "[S]\r\nA=1\r\nLONGNAME=2\r\nB=3\r\n", 8, {"A"}},
      {"only keys of the first such section",
       "[T]\r\nX=1\r\n[s]\r\nK=1\r\n;c\r\njunk\r\n\r\nL=\r\n[S]\r\nM=1\r\n",
       100,
       {"K", "L"}},
      {"duplicates as they stand", "[S]\r\nK=1\r\nk=2\r\n", 100, {"K", "k"}},
  };
  for (const NamesCase& c : cases) {
    WriteFileBytes(file_, c.content);
    EXPECT_EQ(ReadProfileKeyNames(file_, "S", c.buffer), c.names) << c.what;
  }
}

// An empty "before" means that no file exists, not that an empty one does.
struct WriteCase {
  const char* what;
  std::string before;
  const char* section;
  const char* key;
  std::optional<std::string> value;  // none: delete the key
  std::string after;
};

TEST_F(ProfileTest, WritesAndDeletesTouchOnlyTheirLine) {
  // A new key goes after the last line of its section that is not blank, so the blank line before
  // [B] stays where it was; a comment counts as such a line. Replacing "One = 1" keeps the
  // spelling of the name and the LF, but not the blanks around "=". The line "K\0=1" is not read
  // as K, so K=2 is added below it instead of replacing it.
  const std::vector<WriteCase> cases = {
      {"missing file created", "", "PAGINE", "URL0", "http://a", "[PAGINE]\r\nURL0=http://a\r\n"},
      {"existing key keeps place, spelling and break", "; c\n[S]\nOne = 1\nTwo=2\n", "s", "ONE", "9",
       "; c\n[S]\nOne=9\nTwo=2\n"},
      {"new key at the end of its section", "[A]\r\nK=1\r\n\r\n[B]\r\nJ=2\r\n", "A", "L", "3",
       "[A]\r\nK=1\r\nL=3\r\n\r\n[B]\r\nJ=2\r\n"},
      {"new key after comments of the section", "[A]\r\nK=1\r\n; note\r\n[B]\r\n", "a", "L", "3",
       "[A]\r\nK=1\r\n; note\r\nL=3\r\n[B]\r\n"},
      {"new key into an empty last section without break", "x\r\n[A]", "A", "K", "1", "x\r\n[A]\r\nK=1\r\n"},
      {"new key after a last line ending in a lone CR", "[A]\r\nK=1\r", "A", "L", "2",
       "[A]\r\nK=1\r\r\nL=2\r\n"},
      {"new section at the end", "[A]\r\nK=1\r\n", "B", "J", "2", "[A]\r\nK=1\r\n[B]\r\nJ=2\r\n"},
      {"new section after a last line without break", "[A]\r\nK=1", "B", "J", "2",
       "[A]\r\nK=1\r\n[B]\r\nJ=2\r\n"},
      {"junk and damaged lines kept", "\x01\x02junk\r\n[A]\r\nnoequals\r\n[broken\r\nK\0=1\r\n"s, "A", "K",
       "2", "\x01\x02junk\r\n[A]\r\nnoequals\r\n[broken\r\nK\0=1\r\nK=2\r\n"s},
      {"8-bit value kept", "", "S", "K", "\xe8\xff", "[S]\r\nK=\xe8\xff\r\n"},
      {"delete removes the line", "[A]\r\nK=1\r\nL=2\r\n", "A", "k", std::nullopt, "[A]\r\nL=2\r\n"},
      {"delete removes every line of the key", "[A]\r\nK=1\r\nJ=0\r\nk=2\r\n", "A", "K", std::nullopt,
       "[A]\r\nJ=0\r\n"},
      {"delete of the last line without break", "[A]\r\nJ=0\r\nK=1", "A", "K", std::nullopt,
       "[A]\r\nJ=0\r\n"},
      {"delete of a missing key changes nothing", "[A]\nJ=0\n[B]\nK=1\n", "A", "K", std::nullopt,
       "[A]\nJ=0\n[B]\nK=1\n"},
      {"delete keeps an empty section", "[A]\r\nK=1\r\n[B]\r\n", "A", "K", std::nullopt, "[A]\r\n[B]\r\n"},
  };
  for (const WriteCase& c : cases) {
    // Clears the previous case's result; removing a file that is not there is no error.
    fs::remove(file_);
    if (!c.before.empty()) WriteFileBytes(file_, c.before);
    const bool ok = c.value ? WriteProfileString(file_, c.section, c.key, *c.value)
                            : DeleteProfileKey(file_, c.section, c.key);
    EXPECT_TRUE(ok) << c.what;
    EXPECT_EQ(ReadFileBytes(file_), c.after) << c.what;
    if (c.value) {
      // Reading strips outer blanks and one pair of quotes, so this equality holds only for values
      // without them, as in this table.
      EXPECT_EQ(ReadProfileString(file_, c.section, c.key), *c.value) << c.what;
    } else {
      // With duplicate keys, deleting just the first line would bring the second one to light
      // here.
      EXPECT_FALSE(ProfileHasKey(file_, c.section, c.key)) << c.what;
    }
  }
  EXPECT_FALSE(fs::exists(file_ + ".tmp"));
}

TEST_F(ProfileTest, DeletingFromAMissingFileCreatesNothing) {
  // The key is already absent, so this counts as success.
  EXPECT_TRUE(DeleteProfileKey(file_, "A", "K"));
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileTest, RefusesTextThatWouldMakeOtherLines) {
  const std::string before = "[PAGINE]\r\nURL0=a\r\n";
  struct Bad {
    const char* section;
    const char* key;
    std::string value;
  };
  // Each entry would read back as something else: the first would end its line and open a section
  // with a key of its own, "URL0=x" would become key URL0 with the value "x=a", and ";URL0" would
  // be a comment. A name of blanks is empty once trimmed.
  const std::vector<Bad> bad = {
      {"PAGINE", "URL0", "http://x\r\n[SETTINGS]\r\nINTERVAL=0"},
      {"PAGINE", "URL0", "a\nb"},
      {"PAGINE", "URL0", "a\rb"},
      {"PAGINE", "URL0", "a\0b"s},
      {"PAGINE", "URL0=x", "a"},
      {"PAGINE", "URL\n0", "a"},
      {"PAGINE", ";URL0", "a"},
      {"PAGINE", "  ", "a"},
      {"PAG]INE", "URL0", "a"},
      {"", "URL0", "a"},
  };
  for (const Bad& b : bad) {
    WriteFileBytes(file_, before);
    EXPECT_FALSE(WriteProfileString(file_, b.section, b.key, b.value)) << b.section << " " << b.key;
    EXPECT_EQ(ReadFileBytes(file_), before);
  }
}

TEST_F(ProfileTest, AMissingFolderFailsTheWrite) {
  const std::string file = dir_ + "/missing/Pagevigil.ini";
  TStatus status;
  EXPECT_FALSE(WriteProfileString(file, "S", "K", "v", &status));
  // The write does not create the folder on its way to failing.
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
  // The failure says what, where and why, in the system's words.
  EXPECT_EQ(status.Failure, TFailure::kMissing);
  EXPECT_EQ(status.Message(), "Unable to write to " + file + ": " + std::strerror(ENOENT));
}

TEST_F(ProfileTest, AFileThatCannotBeReadIsNotReplaced) {
  fs::create_directory(file_);  // stands where the settings file should be
  // Something inside the folder, so that its survival shows below that nothing was cleared away to
  // make room.
  fs::create_directory(file_ + "/inside");
  TStatus status;
  EXPECT_FALSE(WriteProfileString(file_, "S", "K", "v", &status));
  EXPECT_EQ(status.Failure, TFailure::kNotRegular);
  EXPECT_EQ(status.Message(), "Unable to write to " + file_ + ": " + std::strerror(EISDIR));
  // Unlike a missing file, one that cannot be read makes the delete fail, since nobody can say
  // whether the key is there.
  EXPECT_FALSE(DeleteProfileKey(file_, "S", "K"));
  EXPECT_TRUE(fs::is_directory(file_ + "/inside"));
  EXPECT_EQ(ReadProfileString(file_, "S", "K"), "");
}

TEST_F(ProfileTest, AFailedWriteLeavesTheOldFileWhole) {
  // About 4000 bytes, well above the 1024-byte limit set further down, so writing the new content
  // must break off part way.
  const std::string before = "[PAGINE]\r\nURL0=" + std::string(4000, 'a') + "\r\n";
  WriteFileBytes(file_, before);

  // The user made the file read-only.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TStatus status;
  EXPECT_FALSE(WriteProfileString(file_, "PAGINE", "URL1", "b", &status));
  // Renaming a new file over this one would need write permission on the folder only, which is
  // still there; the refusal has to follow from the file's own mode.
  EXPECT_EQ(status.Failure, TFailure::kDenied);
  EXPECT_FALSE(DeleteProfileKey(file_, "PAGINE", "URL0"));
  EXPECT_EQ(ReadFileBytes(file_), before);
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);

  // The disk fills up half way: a file-size limit below the new file's size.
  struct sigaction ignore {
  }, old{};
  // By default SIGXFSZ ends the process; when it is ignored, the write fails with an error
  // instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered: an unprivileged process can raise it again up to the hard
  // limit, but cannot raise a lowered hard limit.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteProfileString(file_, "PAGINE", "URL1", "b");
  // The limit holds for the whole process, so it is lifted before the outcome is checked and any
  // test output is written.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFileBytes(file_), before);
  EXPECT_EQ(FolderNames(temp_.Path()),
            (std::vector<std::string>{"Pagevigil.ini"}));  // no temporary file left

  // And once there is room again the write goes through.
  EXPECT_TRUE(WriteProfileString(file_, "PAGINE", "URL1", "b"));
  EXPECT_EQ(ReadFileBytes(file_), before + "URL1=b\r\n");
}

TEST_F(ProfileTest, WhatStandsAtTheTemporaryPlaceIsNeverWrittenThrough) {
  const std::string other = temp_ / "other";
  WriteFileBytes(other, "someone else's");
  // Opening this name for writing in the ordinary way would follow the link and overwrite the
  // other file.
  fs::create_symlink(other, file_ + ".tmp");
  EXPECT_TRUE(WriteProfileString(file_, "S", "K", "2"));
  EXPECT_EQ(ReadFileBytes(other), "someone else's");
  EXPECT_EQ(ReadFileBytes(file_), "[S]\r\nK=2\r\n");
  // Not a name of ours: it stays as it was, and nothing else is left beside it.
  EXPECT_TRUE(fs::is_symlink(file_ + ".tmp"));
  EXPECT_EQ(FolderNames(temp_.Path()),
            (std::vector<std::string>{"Pagevigil.ini", "Pagevigil.ini.tmp", "other"}));
}

// Links planted at the very names the next writes will take: the write may fail, but never
// writes through one of them.
TEST_F(ProfileTest, LinksAtTheNextTemporaryNamesAreNeverWrittenThrough) {
  const std::string other = temp_ / "other";
  WriteFileBytes(other, "someone else's");
  WriteFileBytes(file_, "[S]\r\nK=1\r\n");
  // Taking a name uses up one count, which shows where the counter stands. If the probe ends in
  // ".5.tmp", the links below take counts 6 to 13, so a writer that tries again with the next
  // count meets another link.
  const std::string probe = NewTemporaryName(file_, static_cast<uint64_t>(::getpid()));
  const auto parsed = ParseTemporaryName(probe);
  ASSERT_TRUE(parsed);
  const std::string stem = probe.substr(0, probe.size() - 4);  // "<file>.<pid>.<count>"
  const unsigned next = static_cast<unsigned>(std::stoul(stem.substr(stem.rfind('.') + 1))) + 1;
  std::vector<std::string> planted;
  for (unsigned count = next; count < next + 8; ++count) {
    planted.push_back(file_ + "." + std::to_string(::getpid()) + "." + std::to_string(count) + ".tmp");
    fs::create_symlink(other, planted.back());
  }
  const bool written = WriteProfileString(file_, "S", "K", "2");
  EXPECT_EQ(ReadFileBytes(other), "someone else's");
  // Had a planted link been renamed into place, the settings file would now be a link to the other
  // file.
  EXPECT_FALSE(fs::is_symlink(file_));
  // Either outcome is allowed, but the content must match what the call reported.
  EXPECT_EQ(ReadFileBytes(file_), written ? "[S]\r\nK=2\r\n" : "[S]\r\nK=1\r\n");
  for (const auto& link : planted) EXPECT_TRUE(fs::is_symlink(link)) << link;
}

TEST_F(ProfileTest, TenMegabytesOfJunkReadAsFarAsTheyCan) {
  // A fixed seed gives the same junk on every run.
  std::mt19937 random(7);
  std::string junk(10 * 1024 * 1024, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  // Somewhere in the middle, one line-started section that can be read.
  const std::string readable = "\n[PAGINE]\nURL5=http://found\n";
  // Replaces as many bytes as it inserts, so the size stays the same. The leading line break makes
  // the header start a line whatever junk precedes it.
  junk.replace(junk.size() / 2, readable.size(), readable);
  WriteFileBytes(file_, junk);

  EXPECT_EQ(ReadProfileString(file_, "PAGINE", "URL5"), "http://found");
  const auto names = ReadProfileKeyNames(file_, "PAGINE", 16384);
  ASSERT_FALSE(names.empty());
  // Only the first name is certain: junk after it may happen to form further lines with "=".
  EXPECT_EQ(names.front(), "URL5");

  ASSERT_TRUE(WriteProfileString(file_, "SETTINGS", "INTERVAL", "90000"));
  const std::string after = ReadFileBytes(file_);
  ASSERT_GE(after.size(), junk.size());
  EXPECT_EQ(after.substr(0, junk.size()), junk);  // every byte of the junk is still there
  EXPECT_EQ(ReadProfileString(file_, "SETTINGS", "INTERVAL"), "90000");
}

TEST_F(ProfileTest, EveryCallReadsTheFileAnew) {
  WriteFileBytes(file_, "[S]\r\nK=1\r\n");
  EXPECT_EQ(ReadProfileString(file_, "S", "K"), "1");
  // The same length as before, so a cached copy checked by file size alone would go unnoticed as
  // stale.
  WriteFileBytes(file_, "[S]\r\nK=2\r\n");  // changed behind our back
  EXPECT_EQ(ReadProfileString(file_, "S", "K"), "2");
  ASSERT_TRUE(WriteProfileString(file_, "S", "J", "3"));
  // The write, too, starts from the file as it now stands; from an older copy it would have put
  // K=1 back.
  EXPECT_EQ(ReadFileBytes(file_), "[S]\r\nK=2\r\nJ=3\r\n");
}

}  // namespace
}  // namespace pv::platform
