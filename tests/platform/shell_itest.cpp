// ShellOpen against a recording xdg-open placed first on PATH: the address arrives as one
// argument byte for byte, nothing is run through a shell, the call does not wait for the
// child, the child is reaped, the host's SIGCHLD handling stays as it was, and an opener that
// fails by itself soon after its start is told with its exit code or signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Shell.h"
#include "platform/posix/ShellTesting.h"
#include "tests/support/TempFiles.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] const bool kChecksLeftovers = pv::testsupport::CheckNoLeftoversAtExit("pv-shell");

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The recorder writes what it was given, then waits (at most ~10 s) for the test to create
// "release": a caller that waited for the child would find "timeout" recorded.
constexpr const char* kRecorder = R"(#!/bin/sh
dir="$(dirname "$0")/out"
printf '%s' "$$" > "$dir/pid"
printf '%s' "$#" > "$dir/argc"
printf '%s' "$1" > "$dir/arg1"
printf '%s\n' "$1" >> "$dir/calls"
ls /proc/$$/fd > "$dir/fds"
i=0
while [ ! -e "$dir/release" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
if [ -e "$dir/release" ]; then printf released > "$dir/outcome.tmp"; else printf timeout > "$dir/outcome.tmp"; fi
mv "$dir/outcome.tmp" "$dir/outcome"
)";

class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pv::testsupport::TestFolder("pv-shell");
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin" / "out");
    const fs::path script = root_ / "bin" / "xdg-open";
    std::ofstream(script) << kRecorder;
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", ((root_ / "bin").string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    pv::platform::SetOpenerEarlyEndForTests(pv::platform::kOpenerEarlyEnd);
    setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(root_);
  }

  fs::path Out(const char* name) const { return root_ / "bin" / "out" / name; }

  // Lets the recorder finish and returns its outcome; "" when it never ran.
  std::string Release() {
    std::ofstream(Out("release")) << "go";
    if (!WaitFor([&] { return fs::exists(Out("outcome")); })) return "";
    return pv::testsupport::ReadFileBytes(Out("outcome"));
  }

  // Replaces the recorder with an opener that records its pid, then runs `body`.
  void OpenerDoes(const std::string& body) {
    std::ofstream(root_ / "bin" / "xdg-open")
        << "#!/bin/sh\nprintf '%s' \"$$\" > \"$(dirname \"$0\")/out/pid\"\n"
        << body << "\n";
  }
  // Waits until the opener started by the last ShellOpen has been reaped.
  bool Reaped() {
    if (!WaitFor([&] { return fs::exists(Out("pid")); })) return false;
    const std::string pid = pv::testsupport::ReadFileBytes(Out("pid"));
    return !pid.empty() && WaitFor([&] { return !fs::exists("/proc/" + pid); });
  }

  fs::path root_;
  std::string oldPath_;
};

struct AddressCase {
  const char* name;
  std::string address;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << c.name;
}

class ShellAddressTest : public ShellOpenTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(ShellAddressTest, AddressIsTheOneArgumentByteForByte) {
  const std::string address = GetParam().address;
  const pv::platform::TStatus status = pv::platform::ShellOpen(address);
  EXPECT_TRUE(status.Ok()) << status.Message();
  ASSERT_EQ(Release(), "released") << "ShellOpen waited for the child";
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Out("argc")), "1");
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Out("arg1")), address);
  // Nothing in the address was run as a command (the payloads would create files here).
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(Addresses, ShellAddressTest,
                         ::testing::Values(AddressCase{"plain", "http://example.com/page?a=1&b=2"},
                                           AddressCase{"spaces", "http://example.com/a b  c"},
                                           AddressCase{"semicolon", "http://x/;touch pwned"},
                                           AddressCase{"substitution", "$(touch pwned)"},
                                           AddressCase{"backticks", "`touch pwned`"},
                                           AddressCase{"quotes", "it's \"quoted\" | touch pwned"},
                                           AddressCase{"newline", "http://x/\ntouch pwned"},
                                           AddressCase{"eightbit", "http://x/caf\xE8\xC3\xA9"},
                                           AddressCase{"empty", ""}),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                           return std::string(info.param.name);
                         });

// xdg-open would take such an argument for one of its options.
TEST_F(ShellOpenTest, AnAddressBeginningWithADashIsNeverHandedOn) {
  for (const char* address : {"-", "-x", "--help", "--version http://x/"}) {
    const pv::platform::TStatus status = pv::platform::ShellOpen(address);
    EXPECT_EQ(status.Failure, pv::platform::TFailure::kBadAddress) << address;
    EXPECT_EQ(status.Subject, address);
  }
  pv::platform::ShellOpen("http://after.example/");
  ASSERT_EQ(Release(), "released");
  const std::string pid = pv::testsupport::ReadFileBytes(Out("pid"));
  EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + pid); }));
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Out("calls")), "http://after.example/\n");
}

TEST_F(ShellOpenTest, ChildIsReapedAndHostSignalHandlingUntouched) {
  struct sigaction mine {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGCHLD, &mine, &saved), 0);

  pv::platform::ShellOpen("http://example.com/");
  ASSERT_EQ(Release(), "released");
  const std::string pid = pv::testsupport::ReadFileBytes(Out("pid"));
  ASSERT_FALSE(pid.empty());
  // A zombie keeps its /proc entry until someone waits for it.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + pid); })) << "child " << pid << " not reaped";

  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, mine.sa_handler);
  sigaction(SIGCHLD, &saved, nullptr);
}

TEST_F(ShellOpenTest, WorksWhenTheHostIgnoresSigchld) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);

  pv::platform::ShellOpen("http://example.com/x");
  EXPECT_EQ(Release(), "released");
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Out("arg1")), "http://example.com/x");

  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGCHLD, &saved, nullptr);
}

TEST_F(ShellOpenTest, ChildInheritsNoOtherDescriptors) {
  // Opened without close-on-exec, as a host's own files and sockets may be.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  pv::platform::ShellOpen("http://example.com/");
  ASSERT_EQ(Release(), "released");
  close(fd);
  std::istringstream fds(pv::testsupport::ReadFileBytes(Out("fds")));
  std::string entry;
  bool any = false;
  while (fds >> entry) {
    any = true;
    EXPECT_NE(entry, std::to_string(fd));
  }
  EXPECT_TRUE(any);
}

// The opener missing, or there but not startable: the caller learns why, in the system's words.
TEST_F(ShellOpenTest, AnOpenerThatCannotStartSaysWhy) {
  const fs::path notStartable = root_ / "bin" / "xdg-open";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int error;
  };
  const Case cases[] = {
      {"missing", [&] { setenv("PATH", (root_ / "out-of-path").string().c_str(), 1); }, ENOENT},
      {"not executable",
       [&] {
         fs::permissions(notStartable, fs::perms::owner_read | fs::perms::owner_write);
         setenv("PATH", (root_ / "bin").string().c_str(), 1);
       },
       EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const pv::platform::TStatus status = pv::platform::ShellOpen("http://example.com/");
    EXPECT_FALSE(status.Ok());
    EXPECT_EQ(status.Code, c.error);
    EXPECT_EQ(status.Message(),
              std::string("Impossibile aprire nel browser http://example.com/: xdg-open: ") +
                  std::strerror(c.error));
    EXPECT_FALSE(fs::exists(Out("argc")));
  }
}

// xdg-open started, then failed by itself (no handler, a tool missing): the caller hears of it,
// with the exit code and its meaning, or the signal. A clean end, or an end after the bound
// (the browser's own, run in the foreground), says nothing.
TEST_F(ShellOpenTest, AnOpenerThatFailsSoonAfterItsStartIsTold) {
  pv::platform::SetOpenerEarlyEndForTests(std::chrono::milliseconds(700));
  struct Case {
    const char* body;
    std::string told;  // "" when nothing is
    long code;
  };
  const std::string what = "Impossibile aprire nel browser http://example.com/: ";
  const Case cases[] = {
      {"exit 3", what + "xdg-open ha restituito il codice 3 (strumento necessario non trovato)", 3},
      {"exit 1", what + "xdg-open ha restituito il codice 1 (errore nella riga di comando)", 1},
      {"exit 2", what + "xdg-open ha restituito il codice 2 (file indicato inesistente)", 2},
      {"exit 4", what + "xdg-open ha restituito il codice 4 (apertura non riuscita)", 4},
      {"exit 7", what + "xdg-open ha restituito il codice 7", 7},
      {"kill -KILL $$", what + "xdg-open interrotto dal segnale 9 (" + strsignal(SIGKILL) + ")", SIGKILL},
      {"exit 0", "", 0},
      {"sleep 1.2; exit 4", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fs::remove(Out("pid"));
    OpenerDoes(c.body);
    std::mutex lock;
    std::vector<pv::platform::TStatus> told;
    const pv::platform::TStatus started =
        pv::platform::ShellOpen("http://example.com/", [&](const pv::platform::TStatus& status) {
          std::lock_guard<std::mutex> hold(lock);
          told.push_back(status);
        });
    ASSERT_TRUE(started.Ok()) << started.Message();
    ASSERT_TRUE(Reaped());
    // The report follows the reaping at once; a late one would come within this.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> hold(lock);
    if (c.told.empty()) {
      EXPECT_TRUE(told.empty()) << told.front().Message();
    } else {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].Message(), c.told);
      EXPECT_EQ(told[0].Code, c.code);
    }
  }
}

}  // namespace
