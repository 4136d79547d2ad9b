// The lock that keeps two programs on one data folder from changing its settings at once: a
// change waits for it a bounded time, pausing so that its thread keeps answering, and is refused
// with the reason when the lock cannot be had. Nothing is written without it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileAccess.h"
#include "tests/support/PageEntries.h"
#include "tests/support/TempFiles.h"
#include "watch/PageStore.h"

namespace pv::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

#ifdef _WIN32
constexpr const char* kSep = "\\";
#else
constexpr const char* kSep = "/";
#endif

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TPageStore>(dir_, numbers_);
    store_->StartUp();
    store_->AddPage("http://a/");
    store_->SetLockWait(300ms);
    store_->SetLockPause([this](std::chrono::milliseconds step) {
      ++pauses_;
      return onPause_ ? onPause_() : (std::this_thread::sleep_for(step), true);
    });
  }
  std::string Ini() const { return dir_ + kSep + "Pagevigil.ini"; }
  std::string Lock() const { return dir_ + kSep + "Pagevigil.lock"; }

  // Each change of the settings, as the window's handlers ask for it.
  struct Change {
    const char* name;
    std::function<void(TPageStore&)> run;
  };
  static std::vector<Change> Changes() {
    return {{"AddPage", [](TPageStore& s) { s.AddPage("http://b/"); }},
            {"RemovePage", [](TPageStore& s) { s.RemovePage(0); }},
            {"WriteInterval", [](TPageStore& s) { s.WriteInterval(90000); }}};
  }

  // Runs `change` expecting a refusal whose message ends with `reason`; the settings stay.
  template <class Error = StoreError>
  void ExpectRefused(const Change& change, const std::string& reason) {
    const std::string before = ReadFileBytes(Ini());
    try {
      change.run(*store_);
      ADD_FAILURE() << change.name << ": no error";
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with("Unable to write to " + Ini() + ": ")) << message;
      EXPECT_NE(message.find(reason), std::string::npos) << change.name << ": " << message;
    }
    EXPECT_EQ(ReadFileBytes(Ini()), before) << change.name;
    EXPECT_EQ(store_->PageList(), (std::vector<TPageEntry>{{"URL0", "http://a/"}})) << change.name;
  }

  testsupport::TTempDir temp_{"pv-folderlock"};
  const std::string dir_ = temp_.Path();
  TKeyNumbers numbers_;
  std::unique_ptr<TPageStore> store_;
  int pauses_ = 0;
  std::function<bool()> onPause_;
};

TEST_F(FolderLockTest, AHeldLockIsWaitedForInPausesThenRefusedWithTheReason) {
  platform::TFileLock other(Lock());  // another holder: its own handle, as another program's
  ASSERT_EQ(other.TryLock(), platform::TLockTry::kHeld);
  for (const Change& change : Changes()) {
    pauses_ = 0;
    ExpectRefused(change, "un altro programma sta usando la cartella " + dir_);
    EXPECT_GT(pauses_, 1) << change.name;  // the wait went in steps, each one a pause
  }
}

TEST_F(FolderLockTest, APauseThatSaysStopEndsTheWaitAtOnce) {
  platform::TFileLock other(Lock());
  ASSERT_EQ(other.TryLock(), platform::TLockTry::kHeld);
  store_->SetLockWait(1h);  // only the pause can end it
  onPause_ = [] { return false; };
  for (const Change& change : Changes()) {
    pauses_ = 0;
    ExpectRefused<StoreWaitEnded>(change, "un altro programma sta usando la cartella");
    EXPECT_EQ(pauses_, 1) << change.name;
  }
}

TEST_F(FolderLockTest, ALockLetGoDuringTheWaitLetsTheChangeThrough) {
  auto other = std::make_unique<platform::TFileLock>(Lock());
  ASSERT_EQ(other->TryLock(), platform::TLockTry::kHeld);
  onPause_ = [&] {
    other.reset();
    return true;
  };
  store_->AddPage("http://b/");
  EXPECT_EQ(pauses_, 1);
  EXPECT_EQ(store_->PageList(),
            (std::vector<TPageEntry>{{"URL0", "http://a/"}, {"URL67387906", "http://b/"}}));
}

#ifndef _WIN32
// The lock as another process holds it, until told to let go.
class TLockingChild {
 public:
  explicit TLockingChild(const std::string& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
      char byte = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) _exit(1);
      (void)!::read(release[0], &byte, 1);  // until the parent closes its end
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    locked_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
  }
  ~TLockingChild() { Release(); }
  bool Locked() const { return locked_; }
  void Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

TEST_F(FolderLockTest, AnotherProcessHoldingTheLockIsWaitedForNotForever) {
  TLockingChild child(Lock());
  ASSERT_TRUE(child.Locked());
  for (const Change& change : Changes()) ExpectRefused(change, "un altro programma sta usando la cartella");
  onPause_ = [&] {
    child.Release();
    return true;
  };
  store_->WriteInterval(90000);
  EXPECT_EQ(store_->ReadInterval(), 90000u);
}

// Lock paths that cannot be locked: the change is refused with the system's reason and nothing
// stands where the lock pointed afterwards that was not there before.
TEST_F(FolderLockTest, ALockPathThatCannotBeLockedRefusesEveryChange) {
  const std::string target = dir_ + "/elsewhere";
  const struct {
    const char* name;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(Lock()); }, std::strerror(EISDIR)},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Lock().c_str(), 0644), 0); }, "not a regular file"},
      {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", Lock()); }, "symbolic link"},
      {"a link to the settings file", [&] { fs::create_symlink(Ini(), Lock()); }, "symbolic link"},
      {"a dangling link", [&] { fs::create_symlink(target, Lock()); }, "symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Lock());  // the lock file the first page's adding made
    c.make();
    for (const Change& change : Changes()) ExpectRefused(change, c.reason);
    EXPECT_FALSE(fs::exists(target));
    fs::remove_all(Lock());
  }
}

TEST_F(FolderLockTest, AReadOnlyLockFileStillLocks) {
  WriteFileBytes(Lock(), "");
  fs::permissions(Lock(), fs::perms::owner_read);
  auto other = std::make_unique<platform::TFileLock>(Lock());
  ASSERT_EQ(other->TryLock(), platform::TLockTry::kHeld);
  ExpectRefused(Changes()[0], "un altro programma sta usando la cartella");
  other.reset();
  store_->AddPage("http://b/");
  EXPECT_EQ(store_->PageList().size(), 2u);

  // Root may open any file for writing: an ordinary user, in a child, meets the read-only file.
  if (::geteuid() == 0) {
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(Lock(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
      platform::TFileLock lock(Lock());
      _exit(lock.TryLock() == platform::TLockTry::kHeld ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}
#endif

}  // namespace
}  // namespace pv::watch
