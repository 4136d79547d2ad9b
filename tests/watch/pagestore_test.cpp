#include "watch/PageStore.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Status.h"
#include "tests/support/PageEntries.h"
#include "tests/support/SystemText.h"
#include "tests/support/TempFiles.h"

#ifdef _WIN32
#include "platform/win32/WinHeaders.h"
#endif

namespace pv::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Lines = std::vector<std::string>;
using Pages = std::vector<TPageEntry>;

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

#ifdef _WIN32
constexpr const char* kSep = "\\";
constexpr long kDenied = ERROR_SHARING_VIOLATION;  // the test's blocking handle
#else
constexpr const char* kSep = "/";
constexpr long kDenied = EACCES;
constexpr long kNoFolder = ENOENT;
#endif

// The system's own words for an error number, as a failure message ends with them.
std::string Reason(long code) {
  return ": " + platform::SystemFailure("", "", code).SystemText;
}

// Gives each test a folder of its own, so keys and files left by one test cannot influence the
// next.
class PageStoreTest : public ::testing::Test {
 protected:
  // A store as a freshly loaded plug-in sees it: its own numbers, started up.
  std::unique_ptr<TPageStore> Load() {
    // A new number source per load makes the key sequence start over, as after a restart. Reusing
    // the previous one would carry the sequence on and change the keys that tests expect after a
    // reload.
    numbers_.push_back(std::make_unique<TKeyNumbers>());
    auto store = std::make_unique<TPageStore>(dir_, *numbers_.back());
    store->StartUp();
    return store;
  }
  std::string Ini() const { return dir_ + kSep + "Pagevigil.ini"; }

  // Makes every write of the settings file fail while it can still be read.
#ifdef _WIN32
  // The profile functions write the file in place: a handle that shares it for reading only
  // keeps them from writing.
  void BlockSettingsWrites() {
    blocker_ = CreateFileA(Ini().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(blocker_, INVALID_HANDLE_VALUE);
  }
  void UnblockSettingsWrites() {
    CloseHandle(blocker_);
  }
  HANDLE blocker_ = INVALID_HANDLE_VALUE;
#else
  // A read-only settings file, as a user may make it.
  void BlockSettingsWrites() {
    // Replaces the whole permission set, so the write bit goes while the owner can still read the
    // file.
    fs::permissions(Ini(), fs::perms::owner_read);
  }
  void UnblockSettingsWrites() {
    fs::permissions(Ini(), fs::perms::owner_read | fs::perms::owner_write);
  }
#endif

  // On Windows the folder's name holds a letter of the ANSI code page outside ASCII.
#ifdef _WIN32
  testsupport::TTempDir temp_{testsupport::SystemText("pv-st\xC3\xA0re")};
#else
  testsupport::TTempDir temp_{"pv-store"};
#endif
  // Initialised from temp_, so it has to stay declared after it: members are constructed in the
  // order of their declaration.
  const std::string dir_ = temp_.Path();
  // Holds each source through a pointer, so its address stays the same when the vector grows, and
  // keeps it until the fixture ends, after the stores that tests hold in local variables are gone.
  std::vector<std::unique_ptr<TKeyNumbers>> numbers_;
};

// Paths can be asked for before StartUp; it is StartUp that creates the pages folder.
TEST_F(PageStoreTest, PathsAreFormedFromTheDataFolder) {
  TPageStore store(dir_);
  // The separator before PagevigilPages is doubled on purpose here: the comparison is between
  // strings, so a tidied path would fail although it names the same folder.
  const std::string pages = dir_ + kSep + kSep + "PagevigilPages" + kSep;
  EXPECT_EQ(store.SettingsFile(), dir_ + kSep + "Pagevigil.ini");
  EXPECT_EQ(store.PagesDir(), pages);
  EXPECT_EQ(store.SnapshotFile("URL7"), pages + "URL7.txt");
  EXPECT_EQ(store.FilterFile("URL7"), pages + "URL7.flt");
  store.StartUp();
  EXPECT_TRUE(fs::is_directory(dir_ + "/PagevigilPages"));
}

// Without a file the interval is 600000 ms, ten minutes. Loading and reading must not create the
// settings file; the first added page does, with CR LF line ends.
TEST_F(PageStoreTest, NoSettingsFileIsAnEmptyListAndTenMinutes) {
  auto store = Load();
  EXPECT_TRUE(store->PageList().empty());
  EXPECT_EQ(store->ReadInterval(), 600000u);
  EXPECT_FALSE(fs::exists(Ini()));
  store->AddPage("http://a/");
  EXPECT_EQ(ReadFileBytes(Ini()), "[PAGINE]\r\nURL0=http://a/\r\n");
}

// A missing data folder is neither an error at start nor something to create; the list is just
// empty.
TEST_F(PageStoreTest, AStartUpInAMissingFolderReportsNothing) {
  TPageStore store(dir_ + "/none");
  EXPECT_NO_THROW(store.StartUp());
  EXPECT_TRUE(store.PageList().empty());
  EXPECT_FALSE(fs::exists(dir_ + "/none"));
}

TEST_F(PageStoreTest, KeysFollowThePluginsGeneratorFromEveryLoad) {
  auto store = Load();
  store->AddPage("http://a/");
  store->AddPage("http://b/");
  EXPECT_EQ(store->PageList(), (Pages{{"URL0", "http://a/"}, {"URL67387906", "http://b/"}}));

  // Loaded again: URL0 still holds a URL and is skipped.
  store->RemovePage(1);
  auto reloaded = Load();
  reloaded->AddPage("http://c/");
  EXPECT_EQ(reloaded->PageList(), (Pages{{"URL0", "http://a/"}, {"URL67387906", "http://c/"}}));
}

TEST_F(PageStoreTest, TheLibrarysNumbersAreNotResetByANewStore) {
  fs::create_directory(dir_ + "/a");
  fs::create_directory(dir_ + "/b");
  TPageStore first(dir_ + "/a");
  TPageStore second(dir_ + "/b");
  first.AddPage("http://a/");
  second.AddPage("http://b/");
  EXPECT_NE(first.PageList().at(0).Key, second.PageList().at(0).Key);
}

TEST_F(PageStoreTest, AKeyWithAnEmptyValueIsReusedWithoutItsOldFiles) {
  WriteFileBytes(Ini(), "[PAGINE]\r\nURL0=\r\n");
  auto store = Load();
  WriteFileBytes(store->SnapshotFile("URL0"), "old line\r\n");
  WriteFileBytes(store->FilterFile("URL0"), "word");
  store->AddPage("http://new/");
  EXPECT_EQ(store->PageList(), (Pages{{"URL0", "http://new/"}}));
  EXPECT_EQ(ReadFileBytes(Ini()), "[PAGINE]\r\nURL0=http://new/\r\n");
  EXPECT_FALSE(fs::exists(store->SnapshotFile("URL0")));
  EXPECT_FALSE(fs::exists(store->FilterFile("URL0")));
}

TEST_F(PageStoreTest, TheFreeKeyTestIgnoresCaseAndQuotes) {
  WriteFileBytes(Ini(), "[PAGINE]\r\nurl0=http://hand/\r\nURL67387906=\"\"\r\n");
  auto store = Load();
  store->AddPage("http://new/");
  EXPECT_EQ(store->PageList(), (Pages{{"URL67387906", "http://new/"}}));
  EXPECT_EQ(ReadFileBytes(Ini()), "[PAGINE]\r\nurl0=http://hand/\r\nURL67387906=http://new/\r\n");
}

TEST_F(PageStoreTest, OnlyKeysBeginningWithCapitalURLAreLoaded) {
  WriteFileBytes(
      Ini(),
      "[pagine]\r\nurl9=a\r\nPage1=b\r\nMyURL5=c\r\nURL=d\r\nURLabc=e\r\n  URL3 = \"f|g|h\" \r\n;URL4=i\r\n"
      "[SETTINGS]\r\nURL8=j\r\n");
  auto store = Load();
  EXPECT_EQ(store->PageList(), (Pages{{"URL", "d"}, {"URLabc", "e"}, {"URL3", "f|g|h"}}));
}

TEST_F(PageStoreTest, KeysThatWouldNameFilesOutsideThePagesFolderAreNotLoaded) {
  // Hand-written keys: a separator would put the page's files elsewhere (and let RemovePage
  // delete them there), a "|" would cut the entry so that it names another page.
  WriteFileBytes(Ini(),
                 "[PAGINE]\r\nURL1/../../escape=a\r\nURL2\\..\\x=b\r\nURL3|URL4=c\r\nURL4=d\r\nURL.5=e\r\n");
  auto store = Load();
  EXPECT_EQ(store->PageList(), (Pages{{"URL4", "d"}, {"URL.5", "e"}}));
  store->RemovePage(0);
  EXPECT_EQ(store->PageList(), (Pages{{"URL.5", "e"}}));
}

TEST_F(PageStoreTest, AUrlWithBarsComesBackWhole) {
  auto store = Load();
  store->AddPage("http://x/?a|b||c");
  EXPECT_EQ(store->PageList(), (Pages{{"URL0", "http://x/?a|b||c"}}));
}

TEST_F(PageStoreTest, KeyNamesAndValuesComeThroughTheirBuffers) {
  // Every key is listed, however many there are: 3000 names of 16 bytes each are far more
  // than a 16384-byte buffer of names would hold.
  std::string ini = "[PAGINE]\r\n";
  for (int i = 0; i < 3000; ++i)
    ini += "URL" + std::to_string(100000000000 + i) + "=u" + std::to_string(i) + "\r\n";
  WriteFileBytes(Ini(), ini);
  auto store = Load();
  const Pages list = store->PageList();
  ASSERT_EQ(list.size(), 3000u);
  EXPECT_EQ(list[1023], (TPageEntry{"URL100000001023", "u1023"}));
  EXPECT_EQ(list.back(), (TPageEntry{"URL100000002999", "u2999"}));

  const std::string longUrl = "http://x/" + std::string(3000, 'p');
  WriteFileBytes(Ini(), "[PAGINE]\r\nURL1=" + longUrl + "\r\n");
  store->LoadPageList();
  EXPECT_EQ(store->PageList(), (Pages{{"URL1", longUrl.substr(0, 2047)}}));
}

TEST_F(PageStoreTest, AFailedSettingsWriteIsReportedAndKeepsTheList) {
  auto store = Load();
  store->AddPage("http://a/");
  BlockSettingsWrites();  // the user made the settings file read-only
  try {
    store->AddPage("http://b/");
    FAIL() << "no error";
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + Ini() + Reason(kDenied));
  }
  EXPECT_EQ(store->PageList(), (Pages{{"URL0", "http://a/"}}));
  EXPECT_THROW(store->WriteInterval(90000), StoreError);
  UnblockSettingsWrites();

  // A missing data folder: not even the lock can be made, and the message says so.
  TPageStore missing(dir_ + "/none");
  try {
    missing.AddPage("http://c/");
    FAIL() << "no error";
  } catch (const StoreError& e) {
    // The lock is tried first, and says why it cannot be taken.
    const std::string folder = dir_ + "/none" + kSep;
    const std::string prefix =
        "Unable to write to " + folder + "Pagevigil.ini: cannot lock " + folder + "Pagevigil.lock";
    EXPECT_TRUE(std::string(e.what()).starts_with(prefix)) << e.what();
#ifndef _WIN32
    EXPECT_EQ(std::string(e.what()), prefix + Reason(kNoFolder));
#endif
  }
}

// The stored value is in milliseconds, decimal or hexadecimal with one of several prefixes,
// leading blanks and a sign allowed. Zero stays zero, 1 to 999 are raised to 1000, and text that
// does not parse, negative values and values above 2147483647 fall back to 600000.
TEST_F(PageStoreTest, StoredIntervalsRead) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"300000", 300000},
      {"0x493E0", 300000},
      {"0X493e0", 300000},
      {"$493E0", 300000},
      {"x493E0", 300000},
      {"X493E0", 300000},
      {"  +300000", 300000},
      {"0", 0},
      {"-0", 0},
      {"1", 1000},  // a few milliseconds would fetch without pause
      {"999", 1000},
      {"1000", 1000},
      {"$3E8", 1000},
      {"1001", 1001},
      {"2147483647", 2147483647},
      {"abc", 600000},
      {"", 600000},
      {"12abc", 600000},
      {"$", 600000},
      {"0x", 600000},
      {"+", 600000},
      {"1e3", 600000},
      {"-1", 600000},
      {"-$10", 600000},
      {"2147483648", 600000},
      {"0x80000000", 600000},
      {"99999999999", 600000},
      {"30 0", 600000},
  };
  // These stores are not started up: reading the interval needs only the settings file.
  for (const auto& [text, ms] : cases) {
    WriteFileBytes(Ini(), "[SETTINGS]\r\nINTERVAL=" + text + "\r\n");
    EXPECT_EQ(TPageStore(dir_).ReadInterval(), ms) << '"' << text << '"';
  }
  WriteFileBytes(Ini(), "[SETTINGS]\r\nOTHER=5\r\n");
  EXPECT_EQ(TPageStore(dir_).ReadInterval(), 600000u);
}

// Unlike a stored interval, a typed number that is too large is capped, not replaced by the
// default. The cap is 2147483000 ms, the most whole seconds that fit a signed 32-bit number.
// Leading blanks are accepted, a trailing one is not, and negative input of any size gives 600000.
TEST_F(PageStoreTest, TypedSecondsBecomeAnIntervalInRange) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"90", 90000},
      {" 90", 90000},
      {"\t90", 90000},
      {" \t 90", 90000},
      {"$5A", 90000},
      {"0x5a", 90000},
      {"0", 0},
      {"abc", 600000},
      {"", 600000},
      {"90 ", 600000},
      {"-5", 600000},
      {"-99999999999", 600000},
      {"2147483", 2147483000},
      {"2147484", 2147483000},
      {"4294968", 2147483000},  // would wrap to a few milliseconds in 32 bits
      {"99999999999", 2147483000},
      {"0xFFFFFFFFFF", 2147483000},
  };
  // The product has to be checked in more than 32 bits: 4294968 s are 4294968000 ms, which would
  // wrap to 704.
  for (const auto& [text, ms] : cases)
    EXPECT_EQ(TPageStore::SecondsTextToInterval(text), ms) << '"' << text << '"';
}

TEST_F(PageStoreTest, StoresTheIntervalAsSignedDecimal) {
  auto store = Load();
  store->AddPage("http://a/");
  for (const char* typed : {"90", "abc", "0"}) {
    const uint32_t ms = TPageStore::SecondsTextToInterval(typed);
    store->WriteInterval(ms);
    EXPECT_EQ(store->ReadInterval(), ms) << typed;
  }
  // Three writes leave one INTERVAL line holding the last value: the key is replaced where it
  // stands, and the page section before it is untouched.
  EXPECT_EQ(ReadFileBytes(Ini()), "[PAGINE]\r\nURL0=http://a/\r\n[SETTINGS]\r\nINTERVAL=0\r\n");
  store->WriteInterval(2147483000);
  EXPECT_EQ(ReadFileBytes(Ini()), "[PAGINE]\r\nURL0=http://a/\r\n[SETTINGS]\r\nINTERVAL=2147483000\r\n");
}

TEST_F(PageStoreTest, RemovingAPageForgetsItsKeyAndItsFiles) {
  auto store = Load();
  store->AddPage("http://a/");
  store->AddPage("http://b/");
  for (const char* key : {"URL0", "URL67387906"}) {
    WriteFileBytes(store->SnapshotFile(key), "line\r\n");
    WriteFileBytes(store->FilterFile(key), "word");
    ASSERT_TRUE(store->RecordOutcome(key, {TCheckFailure::kRefused, 0, {}}, 100));
    ASSERT_TRUE(fs::exists(store->OutcomeFile(key)));
  }
  store->RemovePage(0);
  EXPECT_EQ(store->PageList(), (Pages{{"URL67387906", "http://b/"}}));
  EXPECT_EQ(ReadFileBytes(Ini()), "[PAGINE]\r\nURL67387906=http://b/\r\n");
  EXPECT_FALSE(fs::exists(store->SnapshotFile("URL0")));
  EXPECT_FALSE(fs::exists(store->FilterFile("URL0")));
  EXPECT_FALSE(fs::exists(store->OutcomeFile("URL0")));
  EXPECT_FALSE(store->Outcome("URL0"));
  EXPECT_FALSE(store->RecordOutcome("URL0", {}, 200));  // a check that ends after the removal
  EXPECT_FALSE(fs::exists(store->OutcomeFile("URL0")));
  EXPECT_TRUE(fs::exists(store->SnapshotFile("URL67387906")));
  EXPECT_TRUE(fs::exists(store->FilterFile("URL67387906")));
  EXPECT_TRUE(fs::exists(store->OutcomeFile("URL67387906")));

  store->RemovePage(1);  // no such entry: nothing happens
  store->RemovePage(-1);
  EXPECT_EQ(store->PageList(), (Pages{{"URL67387906", "http://b/"}}));
}

// An outcome file is read as this store writes it; one it did not write (damaged, cut, by
// hand) is no outcome, never a wrong one.
TEST_F(PageStoreTest, OnlyAWholeOutcomeFileIsAnOutcome) {
  auto store = Load();
  store->AddPage("http://a/");
  ASSERT_TRUE(store->RecordOutcome("URL0", {TCheckFailure::kHttpStatus, 404, "HTTP status 404"}, 100));
  const std::string written = ReadFileBytes(store->OutcomeFile("URL0"));
  EXPECT_EQ(written,
            "checked=100\r\nfailure=http-status\r\ncode=404\r\ndetail=HTTP status 404\r\n"
            "failing-since=100\r\nfailed-checks=1\r\nnoticed=0\r\n");
  const std::pair<std::string, bool> files[] = {
      {written, true},
      {"failure=none\nchecked=5\n", true},        // lines of its own, in any order
      {"checked=100\r\n", false},                 // cut
      {"checked=1x\r\nfailure=none\r\n", false},  // a number that is none
      {"checked=1\r\nfailure=bogus\r\n", false},  // a reason of another version
      {"", false},
  };
  for (const auto& [text, isOne] : files) {
    WriteFileBytes(store->OutcomeFile("URL0"), text);
    EXPECT_EQ(Load()->Outcome("URL0").has_value(), isOne) << text;
  }
  WriteFileBytes(store->OutcomeFile("URL0"), written);
  EXPECT_EQ(Load()->Outcome("URL0"), store->Outcome("URL0"));  // read back as it was recorded
}

TEST_F(PageStoreTest, APageWhoseKeyStaysKeepsItsFiles) {
  auto store = Load();
  store->AddPage("http://a/");
  WriteFileBytes(store->SnapshotFile("URL0"), "line\r\n");
  WriteFileBytes(store->FilterFile("URL0"), "word");
  BlockSettingsWrites();  // read-only: the key cannot be deleted
  EXPECT_NO_THROW(store->RemovePage(0));
  EXPECT_EQ(store->PageList(), (Pages{{"URL0", "http://a/"}}));
  EXPECT_EQ(ReadFileBytes(store->SnapshotFile("URL0")), "line\r\n");
  EXPECT_EQ(ReadFileBytes(store->FilterFile("URL0")), "word");

  // The settings file cannot even be read back: nothing shows that the key is gone.
  UnblockSettingsWrites();
  fs::rename(Ini(), dir_ + "/saved.ini");
  fs::create_directory(Ini());
  EXPECT_NO_THROW(store->RemovePage(0));
  EXPECT_EQ(ReadFileBytes(store->SnapshotFile("URL0")), "line\r\n");
  EXPECT_EQ(ReadFileBytes(store->FilterFile("URL0")), "word");
}

TEST_F(PageStoreTest, APageAddedAfterARemovalAndReloadStartsWithoutASnapshot) {
  auto store = Load();
  store->AddPage("http://old/");
  WriteSnapshotFile(store->SnapshotFile("URL0"), {"old"});
  store->RemovePage(0);

  auto reloaded = Load();
  reloaded->AddPage("http://new/");
  ASSERT_EQ(reloaded->PageList(), (Pages{{"URL0", "http://new/"}}));
  Lines lines;
  EXPECT_FALSE(ReadSnapshotFile(reloaded->SnapshotFile("URL0"), lines));
}

TEST_F(PageStoreTest, SnapshotsReadBackExactlyAsWritten) {
  auto store = Load();
  const std::string path = store->SnapshotFile("URL0");
  const std::vector<Lines> lists = {
      {},
      {"one"},
      {"code\nblock\n", "\rlone cr", "end\r"},
      {"caff\xe8", " blanks ", "|"},
  };
  for (const Lines& written : lists) {
    WriteSnapshotFile(path, written);
    std::string bytes;
    for (const std::string& line : written) bytes += line + "\r\n";
    EXPECT_EQ(ReadFileBytes(path), bytes);
    Lines read{"stale"};
    ASSERT_TRUE(ReadSnapshotFile(path, read));
    EXPECT_EQ(read, written);
    std::string raw;
    ASSERT_TRUE(ReadSnapshotBytes(path, raw));
    EXPECT_TRUE(SnapshotHolds(raw, written)) << testing::PrintToString(raw);
  }
  EXPECT_EQ(testsupport::FolderNames(dir_ + "/PagevigilPages"), Lines{"URL0.txt"});  // no temporary file left
}

// The bytes hold the lines only when they are exactly the lines as written: anything that
// reads back otherwise, or reads back the same from other bytes, is compared line by line.
TEST_F(PageStoreTest, SnapshotBytesHoldOnlyTheLinesWrittenAsTheyAre) {
  const std::vector<std::tuple<std::string, Lines, bool>> cases = {
      {"", {}, true},
      {"a\r\nb\r\n", {"a", "b"}, true},
      {"a\r\nb", {"a", "b"}, false},    // the last break missing
      {"a\r\nb\r\n", {"a"}, false},     // a line more
      {"a\r\n", {"a", "b"}, false},     // a line less
      {"ab\r\n", {"a"}, false},         // a longer line
      {"a\r\n", {"ab"}, false},         // a shorter one
      {"a\n\r", {"a"}, false},          // other breaks
      {"a\rb", {"a"}, false},           // a lone CR
      {"A\r\n", {"a"}, false},          // case counts here
      {"a\r\n\0b\r\n"s, {"a"}, false},  // what follows a NUL
      {"a\r\r\n\nb\r\n", {"a\r", "\nb"}, true},
  };
  for (const auto& [bytes, lines, holds] : cases)
    EXPECT_EQ(SnapshotHolds(bytes, lines), holds) << testing::PrintToString(bytes);
}

// A draft is written beside the snapshot and replaces it only when committed; one that is
// dropped, or that cannot be made, leaves the old file as it was and nothing beside it.
TEST_F(PageStoreTest, ADraftedSnapshotReplacesTheFileOnlyWhenCommitted) {
  auto store = Load();
  store->AddPage("http://a/");
  const std::string snapshot = store->SnapshotFile("URL0");
  const std::string folder = dir_ + "/PagevigilPages";
  WriteSnapshotFile(snapshot, {"old"});
  {
    platform::TFileDraft draft;
    DraftSnapshotFile(snapshot, {"new", "lines"}, draft);
    EXPECT_TRUE(draft.Written());
    EXPECT_EQ(ReadFileBytes(snapshot), "old\r\n");
    EXPECT_EQ(testsupport::FolderNames(folder).size(), 2u);  // the draft beside it
  }
  EXPECT_EQ(ReadFileBytes(snapshot), "old\r\n");
  EXPECT_EQ(testsupport::FolderNames(folder), Lines{"URL0.txt"});

  platform::TFileDraft draft;
  DraftSnapshotFile(snapshot, {"new", "lines"}, draft);
  EXPECT_TRUE(store->CommitSnapshotIfListed("URL0", draft));
  EXPECT_FALSE(draft.Written());
  EXPECT_EQ(ReadFileBytes(snapshot), "new\r\nlines\r\n");
  EXPECT_EQ(testsupport::FolderNames(folder), Lines{"URL0.txt"});
  EXPECT_FALSE(draft.Commit());  // once only

  // Not listed: not put in place.
  platform::TFileDraft other;
  DraftSnapshotFile(store->SnapshotFile("URL1"), {"x"}, other);
  EXPECT_FALSE(store->CommitSnapshotIfListed("URL1", other));
  EXPECT_FALSE(fs::exists(store->SnapshotFile("URL1")));

  // A snapshot the user made read-only is not drafted over.
  fs::permissions(snapshot, fs::perms::owner_read);
  platform::TFileDraft refused;
  EXPECT_THROW(DraftSnapshotFile(snapshot, {"x"}, refused), std::runtime_error);
  EXPECT_FALSE(refused.Written());
  EXPECT_THROW(store->CommitSnapshotIfListed("URL0", refused), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(snapshot), "new\r\nlines\r\n");
  fs::permissions(snapshot, fs::perms::owner_read | fs::perms::owner_write);
}

struct SplitCase {
  std::string bytes;
  Lines snapshot;  // split at CR LF only
  Lines filter;    // split at CR LF, CR or LF
};

// A line end at the end of a file opens no further line, while empty lines in between are kept.
// "\n\r" is not a pair: a snapshot keeps it as one line, a filter sees two empty ones. The text
// ends at the first NUL in both, so "b\0c" yields "b" and nothing after it.
TEST_F(PageStoreTest, FilesSplitIntoLines) {
  const std::vector<SplitCase> cases = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\r\nb", {"a", "b"}, {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
      {"a\nb\rc\r\n", {"a\nb\rc"}, {"a", "b", "c"}},
      {"a\n\nb\n", {"a\n\nb\n"}, {"a", "", "b"}},
      {"\r\n\r\n", {"", ""}, {"", ""}},
      {"\n\r", {"\n\r"}, {"", ""}},
      {"a\r\nb\0c\r\nd"s, {"a", "b"}, {"a", "b"}},
      {"\0a"s, {}, {}},
  };
  const std::string path = dir_ + "/file";
  for (const SplitCase& c : cases) {
    WriteFileBytes(path, c.bytes);
    Lines snapshot{"stale"}, filter{"stale"};
    ASSERT_TRUE(ReadSnapshotFile(path, snapshot));
    ASSERT_TRUE(ReadFilterFile(path, filter));
    EXPECT_EQ(snapshot, c.snapshot) << testing::PrintToString(c.bytes);
    EXPECT_EQ(filter, c.filter) << testing::PrintToString(c.bytes);
  }
  // A missing file is answered with false and no exception, which lets callers tell a page without
  // a file from one that cannot be read.
  Lines lines;
  std::string text;
  EXPECT_FALSE(ReadSnapshotFile(dir_ + "/none", lines));
  EXPECT_FALSE(ReadFilterFile(dir_ + "/none", lines));
  EXPECT_FALSE(ReadFilterText(dir_ + "/none", text));
}

TEST_F(PageStoreTest, FilterTextIsKeptByteForByte) {
  const std::string path = dir_ + "/URL0.flt";
  // The s suffix keeps the NUL and what follows; a plain literal would end at it. The raw text
  // returns all of it, while the word list below stops there and drops "quattro".
  const std::string text = "uno\r\ndue\ntre\r\0quattro"s;
  WriteFilterText(path, text);
  std::string read;
  ASSERT_TRUE(ReadFilterText(path, read));
  EXPECT_EQ(read, text);
  Lines words;
  ASSERT_TRUE(ReadFilterFile(path, words));
  EXPECT_EQ(words, (Lines{"uno", "due", "tre"}));
}

// On POSIX, renaming a new file over an old one needs write permission on the folder only, so a
// writer that works this way has to look at the file's own permissions for these calls to throw.
TEST_F(PageStoreTest, AFailedFileWriteLeavesTheOldFileWhole) {
  auto store = Load();
  const std::string snapshot = store->SnapshotFile("URL0");
  const std::string filter = store->FilterFile("URL0");
  WriteSnapshotFile(snapshot, {"old"});
  WriteFilterText(filter, "old");
  for (const std::string& file : {snapshot, filter}) fs::permissions(file, fs::perms::owner_read);
  EXPECT_THROW(WriteSnapshotFile(snapshot, {"new"}), std::runtime_error);
  EXPECT_THROW(WriteFilterText(filter, "new"), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(snapshot), "old\r\n");
  EXPECT_EQ(ReadFileBytes(filter), "old");

  // A folder where the file should be cannot be read either.
  Lines lines;
  fs::create_directory(snapshot + ".d");
  EXPECT_THROW(ReadSnapshotFile(snapshot + ".d", lines), std::runtime_error);
  EXPECT_THROW(WriteSnapshotFile(dir_ + "/none/URL0.txt", {"x"}), std::runtime_error);
}

// Keys are compared whole: "URL" is a prefix of a listed key and still not listed.
TEST_F(PageStoreTest, SnapshotsAreWrittenOnlyForListedPages) {
  auto store = Load();
  store->AddPage("http://a/");
  EXPECT_TRUE(store->IsListed("URL0"));
  EXPECT_FALSE(store->IsListed("URL1"));
  EXPECT_FALSE(store->IsListed("URL"));
  EXPECT_TRUE(store->WriteSnapshotIfListed("URL0", {"x"}));
  EXPECT_EQ(ReadFileBytes(store->SnapshotFile("URL0")), "x\r\n");
  EXPECT_FALSE(store->WriteSnapshotIfListed("URL1", {"x"}));
  EXPECT_FALSE(fs::exists(store->SnapshotFile("URL1")));
}

TEST_F(PageStoreTest, ARemovedPageNeverKeepsASnapshotWrittenMeanwhile) {
  auto store = Load();
  for (int round = 0; round < 30; ++round) {
    store->AddPage("http://a/");
    const std::string key = store->PageList().back().Key;
    std::atomic<bool> go{false};
    std::thread run([&] {
      while (!go) std::this_thread::yield();
      while (store->WriteSnapshotIfListed(key, {"line"})) {
      }
    });
    go = true;
    store->RemovePage(static_cast<int>(store->PageList().size()) - 1);
    run.join();
    EXPECT_FALSE(fs::exists(store->SnapshotFile(key))) << key;
  }
}

TEST_F(PageStoreTest, AKeyWrittenTwiceIsOnePage) {
  const std::vector<std::pair<std::string, Pages>> cases = {
      {"URL1=a\r\nURL1=b\r\nurl1=c\r\nURL2=d\r\n", {{"URL1", "a"}, {"URL2", "d"}}},
      // The first line of the name gives the value, whatever its case; the key as first
      // spelt with capital URL names the page.
      {"url1=c\r\nURL1=a\r\nUrl1=x\r\n", {{"URL1", "c"}}},
      {"URL1=\r\nURL1=a\r\n", {{"URL1", ""}}},
      // Names that differ in case only are one key to the settings reader.
      {"URLa=x\r\nURLA=y\r\nURLb=z\r\n", {{"URLa", "x"}, {"URLb", "z"}}},
  };
  for (const auto& [section, list] : cases) {
    WriteFileBytes(Ini(), "[PAGINE]\r\n" + section);
    EXPECT_EQ(Load()->PageList(), list) << section;
  }
}

#ifndef _WIN32
// Special files, links, UTF-16 settings and processes of POSIX systems.

// What stands in the data folder is read only when it is a regular file of a sensible size:
// a FIFO is never waited for, a device never read without end. Each read is watched: one that
// blocks ends the test program.
TEST_F(PageStoreTest, OnlyRegularFilesOfTheirSizeAreRead) {
  const auto withinSeconds = [](const char* what, auto work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << what << ": the read blocks";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    done.get();
  };
  auto store = Load();
  const std::string filter = store->FilterFile("URL1"), snapshot = store->SnapshotFile("URL1");
  const std::vector<std::pair<const char*, std::function<void()>>> specials = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(filter.c_str(), 0644), 0); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", filter); }},
      {"a folder", [&] { fs::create_directory(filter); }},
      {"a file over its size",
       [&] {
         WriteFileBytes(filter, "");
         fs::resize_file(filter, (1 << 20) + 1);
       }},
  };
  for (const auto& special : specials) {
    const char* what = special.first;  // a plain name: lambdas cannot take structured bindings in C++20
    fs::remove_all(filter);
    special.second();
    withinSeconds(what, [&] {
      Lines words;
      std::string text;
      EXPECT_THROW(ReadFilterFile(filter, words), std::runtime_error) << what;
      EXPECT_THROW(ReadFilterText(filter, text), std::runtime_error) << what;
    });
  }
  fs::remove_all(filter);
  WriteFileBytes(filter, std::string(1 << 20, 'w'));  // at its size: read
  Lines words;
  EXPECT_TRUE(ReadFilterFile(filter, words));
  EXPECT_EQ(words, Lines{std::string(1 << 20, 'w')});

  // A snapshot may be larger than a filter file, but not without bound.
  WriteFileBytes(snapshot, "");
  fs::resize_file(snapshot, kSnapshotLimit + 1);
  EXPECT_THROW(ReadSnapshotFile(snapshot, words), std::runtime_error);
  fs::remove(snapshot);
  ASSERT_EQ(::mkfifo(snapshot.c_str(), 0644), 0);
  withinSeconds("a FIFO as snapshot",
                [&] { EXPECT_THROW(ReadSnapshotFile(snapshot, words), std::runtime_error); });

  // The settings file: read as none, and never replaced.
  for (const char* what : {"a FIFO", "a link to /dev/zero"}) {
    fs::remove(Ini());
    if (what[2] == 'F') {
      ASSERT_EQ(::mkfifo(Ini().c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", Ini());
    }
    withinSeconds(what, [&] {
      auto loaded = Load();
      EXPECT_TRUE(loaded->PageList().empty()) << what;
      EXPECT_EQ(loaded->ReadInterval(), 600000u) << what;
      EXPECT_THROW(loaded->AddPage("http://a/"), StoreError) << what;
    });
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(Ini()))) << what;
  }
}

// Writes respect what the user set up: a linked settings file is written at the link's
// target, the link staying; a file in UTF-16 is not turned into two encodings.
TEST_F(PageStoreTest, WritesKeepTheUsersLinkAndEncoding) {
  fs::create_directory(dir_ + "/real");
  WriteFileBytes(dir_ + "/real/settings.ini", "[PAGINE]\r\nURL5=http://kept/\r\n");
  fs::create_symlink("real/settings.ini", Ini());
  auto store = Load();
  store->AddPage("http://a/");
  store->WriteInterval(90000);
  EXPECT_TRUE(fs::is_symlink(Ini()));
  EXPECT_EQ(ReadFileBytes(dir_ + "/real/settings.ini"),
            "[PAGINE]\r\nURL5=http://kept/\r\nURL0=http://a/\r\n[SETTINGS]\r\nINTERVAL=90000\r\n");
  EXPECT_EQ(store->PageList(), (Pages{{"URL5", "http://kept/"}, {"URL0", "http://a/"}}));

  fs::remove(Ini());
  const std::string utf16("\xFF\xFE[\0P\0A\0G\0I\0N\0E\0]\0\r\0\n\0", 22);
  WriteFileBytes(Ini(), utf16);
  store = Load();
  try {
    store->AddPage("http://b/");
    FAIL() << "no error";
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to write to " + Ini() + ": the file is in UTF-16, which is kept as it is");
  }
  EXPECT_THROW(store->WriteInterval(90000), StoreError);
  EXPECT_EQ(ReadFileBytes(Ini()), utf16);
}

TEST_F(PageStoreTest, TemporaryFilesOfAKilledWriterGoAtStartUp) {
  // A process that has ended: its pid names no writer any more.
  const pid_t gone = ::fork();
  // The child leaves through _exit, which skips the test program's cleanup. The parent then
  // collects it, since an ended process keeps its pid until it has been waited for.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  const std::string pages = dir_ + "/PagevigilPages/";
  fs::create_directory(pages);
  // A leftover is recognised by three things together: a name the store writes, the pid of an
  // ended process, and a number before .tmp. Each kept file lacks at least one of them.
  const std::vector<std::pair<std::string, bool>> files = {
      // name, removed
      {dir_ + "/Pagevigil.ini." + dead + ".0.tmp", true},
      {pages + "URL5.txt." + dead + ".17.tmp", true},
      {pages + "URL5.flt." + dead + ".3.tmp", true},
      {dir_ + "/Pagevigil.ini." + alive + ".1.tmp", false},  // a writer at work
      {dir_ + "/notes.txt." + dead + ".0.tmp", false},       // not a file of ours
      {pages + "URL5.txt", false},
      {pages + "URL5.txt.tmp", false},
  };
  for (const auto& [file, removed] : files) WriteFileBytes(file, "x");
  // The result is not needed; the StartUp inside does the clearing.
  Load();
  for (const auto& [file, removed] : files) EXPECT_EQ(fs::exists(file), !removed) << file;
}

// Two processes add pages to one data folder at the same time: every page reported as added
// is in the file, and every page reported as not written is not.
TEST_F(PageStoreTest, TwoProcessesAddingPagesAtOnceLoseNothing) {
  constexpr int kPages = 150;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char start;
      if (::read(go[0], &start, 1) != 0) ::_exit(3);  // both wait for the pipe to close
      TKeyNumbers numbers;
      TPageStore store(dir_, numbers);
      store.StartUp();
      std::ofstream report(dir_ + "/report" + std::to_string(w));
      for (int i = 0; i < kPages; ++i) {
        const std::string url = "http://w" + std::to_string(w) + "/" + std::to_string(i);
        try {
          store.AddPage(url);
          report << "added " << url << "\n";
        } catch (const StoreError&) {
          report << "failed " << url << "\n";
        }
      }
      report.close();
      ::_exit(report ? 0 : 4);
    }
    writers.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<std::string> listed;
  for (const TPageEntry& entry : Load()->PageList()) listed.insert(entry.Address);
  std::size_t added = 0;
  for (int w = 0; w < 2; ++w) {
    std::ifstream report(dir_ + "/report" + std::to_string(w));
    std::string what, url;
    while (report >> what >> url) {
      if (what == "added") {
        ++added;
        EXPECT_TRUE(listed.contains(url)) << url << " reported as added is not in the file";
      } else {
        EXPECT_FALSE(listed.contains(url)) << url << " reported as not written is in the file";
      }
    }
  }
  EXPECT_EQ(added, 2u * kPages);  // on a good disk nothing fails
  EXPECT_EQ(listed.size(), 2u * kPages);
}

// One process adds pages while another removes pages and a third writes the interval: every
// page added is in the file, every page removed is gone, and the last interval written stays.
TEST_F(PageStoreTest, RemovalsAndIntervalsBesideAddedPagesLoseNothing) {
  constexpr int kRounds = 100;
  {
    auto store = Load();
    for (int i = 0; i < kRounds; ++i) store->AddPage("http://old/" + std::to_string(i));
  }
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const std::vector<std::function<void(TPageStore&, int)>> work = {
      [](TPageStore& store, int i) { store.AddPage("http://new/" + std::to_string(i)); },
      // The old pages come first in the file: index 0 is always one of them.
      [](TPageStore& store, int) { store.RemovePage(0); },
      [](TPageStore& store, int i) { store.WriteInterval(static_cast<uint32_t>(1000 + i)); },
  };
  std::vector<pid_t> workers;
  for (const auto& step : work) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char start;
      if (::read(go[0], &start, 1) != 0) ::_exit(3);
      TKeyNumbers numbers;
      TPageStore store(dir_, numbers);
      store.StartUp();
      try {
        for (int i = 0; i < kRounds; ++i) step(store, i);
      } catch (const StoreError&) {
        ::_exit(4);
      }
      ::_exit(0);
    }
    workers.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (const pid_t pid : workers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto store = Load();
  std::set<std::string> listed, added;
  for (const TPageEntry& entry : store->PageList()) listed.insert(entry.Address);
  for (int i = 0; i < kRounds; ++i) added.insert("http://new/" + std::to_string(i));
  EXPECT_EQ(listed, added);
  EXPECT_EQ(store->ReadInterval(), 1000u + kRounds - 1);
}

// A settings file only its owner may read stays so when it is replaced.
TEST_F(PageStoreTest, AReplacedSettingsFileKeepsItsMode) {
  auto store = Load();
  store->AddPage("http://a/");
  for (const auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
    fs::permissions(Ini(), mode);
    store->WriteInterval(90000);
    store->AddPage("http://b/");
    EXPECT_EQ(fs::status(Ini()).permissions(), mode);
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace pv::watch
