// Check runs end to end: real pages from a local server, a temporary data folder, and a test
// window thread (a small event loop) that answers the prompts as each test scripts them.
#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "html/PageText.h"
#include "platform/Cancel.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "tests/support/EventLoop.h"
#include "tests/support/Limits.h"
#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"
#include "tools/testserver/TestServer.h"
#include "watch/CheckCycle.h"
#include "watch/PageOutcome.h"
#include "watch/PageStore.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {
using pv::platform::TAnswer;
using pv::platform::TAskKind;
constexpr TAnswer kYes = TAnswer::Yes, kNo = TAnswer::No, kCancel = TAnswer::Cancel;
// A scripted answer; kHold keeps the prompt open until Release() or a stop request.
using Scripted = std::optional<TAnswer>;
constexpr Scripted kHold = std::nullopt;

struct Prompt {
  std::string text, caption;
  TAskKind kind;
};

// The run's host in the tests: an event loop as the window thread; records the timer calls
// (which must come in the window thread) and the prompts, and answers as each test scripts.
class TestHost : public pv::watch::TRunHost {
 public:
  void PostToWindowThread(std::function<void()> fn) override { loop_.Post(std::move(fn)); }
  void StopCheckTimer() override { Record(loop_.OnLoopThread() ? "stop" : "stop off the window thread"); }
  void StartCheckTimer() override { Record(loop_.OnLoopThread() ? "start" : "start off the window thread"); }

  TAnswer AskUser(const std::string& text, const std::string& caption, TAskKind kind,
                  pv::platform::CancelToken& stop) override {
    std::unique_lock lock(mutex_);
    prompts_.push_back({text, caption, kind});
    // Prompts come one at a time: a second one while this one is open is recorded.
    if (++openPrompts_ > 1) overlapped_ = true;
    Scripted answer = kCancel;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    if (answer == kHold) {
      holding_ = true;
      released_.reset();
      cv_.notify_all();
      lock.unlock();
      // The stop request wakes the wait: the box is answered as Cancel.
      pv::platform::CancelSubscription wake(&stop, [this] {
        std::lock_guard l(mutex_);
        cv_.notify_all();
      });
      lock.lock();
      cv_.wait(lock, [&] { return released_ || stop.Cancelled(); });
      answer = released_.value_or(kCancel);
      holding_ = false;
    }
    --openPrompts_;
    cv_.notify_all();
    return *answer;
  }
  void OutcomeChanged(const std::string& key) override {
    Record(loop_.OnLoopThread() ? ("outcome " + key).c_str() : "outcome off the window thread");
  }
  void OpenAddress(const std::string& url) override {
    if (onOpen) onOpen();
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    cv_.notify_all();
  }

  // --- for the tests
  std::function<void()> onOpen;  // runs in the worker when the page is opened
  void Answer(std::initializer_list<Scripted> answers) {
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers);
  }
  bool WaitHolding() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] { return holding_; });
  }
  void Release(TAnswer answer) {
    std::lock_guard lock(mutex_);
    released_ = answer;
    cv_.notify_all();
  }
  // Wait until the window thread has carried out `count` timer starts.
  bool WaitStarts(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [&] { return CountLocked("start") >= count; });
  }
  // Run `fn` in the window thread and wait for it.
  void RunInWindowThread(std::function<void()> fn) { loop_.RunAndWait(std::move(fn)); }
  void Pause() { loop_.Pause(); }
  void Resume() { loop_.Resume(); }
  // The timer calls (the outcome notes are in Outcomes()).
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> timer;
    for (const auto& e : events_)
      if (!e.starts_with("outcome")) timer.push_back(e);
    return timer;
  }
  std::vector<std::string> Outcomes() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> notes;
    for (const auto& e : events_)
      if (e.starts_with("outcome")) notes.push_back(e);
    return notes;
  }
  std::vector<Prompt> Prompts() {
    std::lock_guard lock(mutex_);
    return prompts_;
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  bool PromptsOverlapped() {
    std::lock_guard lock(mutex_);
    return overlapped_;
  }

 private:
  void Record(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    cv_.notify_all();
  }
  std::size_t CountLocked(const std::string& event) const {
    std::size_t n = 0;
    for (const auto& e : events_) n += e == event;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool holding_ = false;
  std::optional<TAnswer> released_;
  int openPrompts_ = 0;  // under mutex_
  bool overlapped_ = false;
  std::deque<Scripted> answers_;
  std::vector<std::string> events_;
  std::vector<Prompt> prompts_;
  std::vector<std::string> opened_;
  pv::testsupport::TEventLoop loop_;  // last: stops first
};

std::string Html(const Lines& paragraphs) {
  std::string html = "<html><body>";
  for (const auto& p : paragraphs) html += "<p>" + p + "</p>\n";
  return html + "</body></html>";
}

std::string SnapshotBytes(const Lines& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Further loopback addresses of the test server, each a host of its own: 127.0.0.2 … 127.0.0.11.
Lines OtherHosts() {
  Lines hosts;
  for (int h = 2; h <= 11; ++h) hosts.push_back("127.0.0." + std::to_string(h));
  return hosts;
}

// The address a prompt asks about.
std::string PromptedUrl(const Prompt& prompt) {
  const std::string head = "E' stato modificato\n\r";
  if (prompt.text.rfind(head, 0) != 0) return "?";
  return prompt.text.substr(head.size(), prompt.text.find("\n\r", head.size()) - head.size());
}

class CheckCycleTest : public ::testing::Test {
 protected:
  CheckCycleTest()
      : server_({}, 0, OtherHosts()),
        dataDir_(tmp_.Path()),
        store_(dataDir_.string()),
        cycle_(store_, host_) {
    store_.StartUp();
  }
  ~CheckCycleTest() override { cycle_.Shutdown(); }

  // Adds a page served at /page/<name> (on `host`, one of the server's addresses) and returns
  // its key.
  std::string AddPage(const std::string& name, const std::string& body,
                      const std::string& host = "127.0.0.1") {
    server_.SetPage("/page/" + name, body);
    return AddUrl(server_.UrlAt(host, "/page/" + name));
  }
  std::string AddUrl(const std::string& url) {
    store_.AddPage(url);
    for (const auto& entry : store_.PageList()) {
      if (entry.Address == url) return entry.Key;
    }
    ADD_FAILURE() << url << " not listed";
    return "";
  }
  int IndexOf(const std::string& key) {
    const std::vector<pv::watch::TPageEntry> pages = store_.PageList();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].Key == key) return static_cast<int>(i);
    }
    return -1;
  }
  std::string Url(const std::string& name) const { return server_.Url("/page/" + name); }
  std::string Snapshot(const std::string& key) { return store_.SnapshotFile(key); }

  // One run, from the tick to the closing timer start in the window thread.
  void RunOnce() {
    ASSERT_TRUE(WaitIdle());
    const std::size_t starts = Count("start");
    ASSERT_TRUE(cycle_.chtimTimer());
    ASSERT_TRUE(host_.WaitStarts(starts + 1)) << "the run did not end";
  }
  // The run guard drops once the closing timer start is posted.
  bool WaitIdle() {
    for (int i = 0; i < 2000 && cycle_.Running(); ++i) std::this_thread::sleep_for(10ms);
    return !cycle_.Running();
  }
  std::size_t Count(const std::string& event) {
    std::size_t n = 0;
    for (const auto& e : host_.Events()) n += e == event;
    return n;
  }
  std::size_t RequestsFor(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server_.Requests()) n += r.Target == path;
    return n;
  }

  // Shutdown with a watchdog; returns the milliseconds it took.
  double TimedShutdown() {
    const auto start = std::chrono::steady_clock::now();
    auto done = std::async(std::launch::async, [&] { cycle_.Shutdown(); });
    if (done.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "Shutdown hangs past 10 s";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("shutdown_ms", std::to_string(ms));
    std::printf("shutdown took %.1f ms\n", ms);
    return ms;
  }

  pv::testserver::TestServer server_;
  pv::testsupport::TTempDir tmp_{"pv-cycle"};  // removed after the cycle and the store
  fs::path dataDir_;
  TestHost host_;
  pv::watch::TPageStore store_;
  pv::watch::TCheckCycle cycle_;
};

Lines LinesOf(const std::string& html) {
  Lines lines;
  pv::html::PageToLines(html, lines);
  return lines;
}

TEST_F(CheckCycleTest, FirstCheckSavesSilentlyWhateverTheFilters) {
  const std::string page = Html({"Alpha", "Beta"});
  const std::string filtered = AddPage("a", page);
  const std::string plain = AddPage("b", page);
  std::ofstream(store_.FilterFile(filtered), std::ios::binary) << "alpha\r\nbeta";
  ASSERT_EQ(LinesOf(page), (Lines{"Alpha", "Beta"}));

  RunOnce();
  EXPECT_TRUE(host_.Prompts().empty());
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(filtered)), "Alpha\r\nBeta\r\n");
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(plain)), "Alpha\r\nBeta\r\n");
  EXPECT_EQ(host_.Events(), (Lines{"stop", "start"}));
}

TEST_F(CheckCycleTest, PagesFolderMadeForAPageWithoutFilterFile) {
  const std::string key = AddPage("a", Html({"Alpha"}));
  fs::remove_all(store_.PagesDir());
  RunOnce();
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(key)), "Alpha\r\n");
}

TEST_F(CheckCycleTest, NothingNewLeavesTheSnapshotFileAlone) {
  const std::string key = AddPage("a", Html({"Alpha", "Beta"}));
  // Every current line in another letter case, and a line that has since vanished.
  const std::string old = "BETA\r\nalpha\r\nGone\r\n";
  std::ofstream(Snapshot(key), std::ios::binary) << old;
  RunOnce();
  EXPECT_TRUE(host_.Prompts().empty());
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(key)), old);
}

TEST_F(CheckCycleTest, OnlyFilteredNewLinesShowNoPrompt) {
  const std::string key = AddPage("a", Html({"Alpha", "Big SALE today", "Sale ends"}));
  std::ofstream(Snapshot(key), std::ios::binary) << "Alpha\r\n";
  std::ofstream(store_.FilterFile(key), std::ios::binary) << "zzz\r\nsale\r\n";
  RunOnce();
  EXPECT_TRUE(host_.Prompts().empty());
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(key)), "Alpha\r\n");
}

TEST_F(CheckCycleTest, PromptTextCaptionAndStyle) {
  const std::string key = AddPage("a", Html({"Alpha", "A", "filtered B", "B"}));
  std::ofstream(Snapshot(key), std::ios::binary) << "alpha\r\n";
  std::ofstream(store_.FilterFile(key), std::ios::binary) << "FILTERED";
  host_.Answer({kCancel});
  RunOnce();
  const auto prompts = host_.Prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "E' stato modificato\n\r" + Url("a") + "\n\r\r\nA\r\nB\r\nVISITARE?");
  EXPECT_EQ(prompts[0].caption, "ATTENZIONE");
  EXPECT_EQ(prompts[0].kind, TAskKind::Prompt);
}

// "Yes" asks to visit the page: it is opened even when its snapshot cannot be saved (a full
// disk); the old snapshot stays whole, so the same lines come back at the next run. The page's
// outcome says that its lines could not be saved, and why, in the system's words.
TEST_F(CheckCycleTest, YesOpensThePageEvenWhenTheSnapshotCannotBeSaved) {
  const std::string key = AddPage("a", Html({"Alpha", "Beta"}));
  const std::string next = AddPage("b", Html({"Gamma"}));
  std::ofstream(Snapshot(key), std::ios::binary) << "Alpha\r\n";
  host_.Answer({kYes});
  {
    const pv::testsupport::TFullDisk full;
    RunOnce();
  }
  EXPECT_EQ(host_.Prompts().size(), 1u);
  EXPECT_EQ(host_.Opened(), Lines{Url("a")});
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(key)), "Alpha\r\n");
  EXPECT_FALSE(fs::exists(Snapshot(next)));  // nothing could be saved for the next page either
  EXPECT_EQ(store_.PageList().size(), 2u);
  for (const std::string& page : {key, next}) {
    const auto outcome = store_.Outcome(page);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->Failure, pv::watch::TCheckFailure::kNotSaved);
    EXPECT_EQ(pv::watch::ReasonText(*outcome),
              std::string("impossibile salvare le righe ricordate: ") + std::strerror(EFBIG));
    // Its own file could not be written either, and the window says so.
    EXPECT_EQ(outcome->NotKept, std::strerror(EFBIG));
  }
}

struct AnswerCase {
  const char* name;
  TAnswer answer;
  bool saved;
  bool opened;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class CheckCycleAnswerTest : public CheckCycleTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CheckCycleAnswerTest, AnswerDecidesSnapshotAndVisit) {
  const AnswerCase& c = GetParam();
  const std::string key = AddPage("a", Html({"Alpha", "Beta"}));
  std::ofstream(Snapshot(key), std::ios::binary) << "Alpha\r\nGone\r\n";
  std::string atOpen;
  host_.onOpen = [&] { atOpen = pv::testsupport::ReadFileBytes(Snapshot(key)); };
  host_.Answer({c.answer});
  RunOnce();
  ASSERT_EQ(host_.Prompts().size(), 1u);
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(key)),
            c.saved ? "Alpha\r\nBeta\r\n" : "Alpha\r\nGone\r\n");
  EXPECT_EQ(host_.Opened(), c.opened ? Lines{Url("a")} : Lines{});
  // Saved before the page is opened.
  if (c.opened) {
    EXPECT_EQ(atOpen, "Alpha\r\nBeta\r\n");
  }
  EXPECT_EQ(host_.Events(), (Lines{"stop", "start"}));

  // The next run asks again only when the snapshot was kept.
  host_.Answer({kCancel});
  RunOnce();
  EXPECT_EQ(host_.Prompts().size(), c.saved ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Answers, CheckCycleAnswerTest,
                         ::testing::Values(AnswerCase{"Yes", kYes, true, true},
                                           AnswerCase{"No", kNo, true, false},
                                           AnswerCase{"Cancel", kCancel, false, false},
                                           AnswerCase{"Ok", TAnswer::Ok, false, false}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(CheckCycleTest, EmptyPageListStopsAndStartsTheTimer) {
  RunOnce();
  EXPECT_EQ(host_.Events(), (Lines{"stop", "start"}));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(CheckCycleTest, SecondCheckDuringAnOpenPromptStartsNothing) {
  const std::string key = AddPage("a", Html({"Alpha", "Beta"}));
  std::ofstream(Snapshot(key), std::ios::binary) << "Alpha\r\n";
  host_.Answer({kHold});
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(host_.WaitHolding());
  EXPECT_TRUE(cycle_.Running());
  EXPECT_FALSE(cycle_.chtimTimer());
  host_.Release(kNo);
  ASSERT_TRUE(host_.WaitStarts(1));
  EXPECT_EQ(host_.Prompts().size(), 1u);
  EXPECT_EQ(RequestsFor("/page/a"), 1u);
  EXPECT_EQ(host_.Events(), (Lines{"stop", "start"}));
  // Once the run has ended the next tick starts one again.
  EXPECT_TRUE(WaitIdle());
  RunOnce();
  EXPECT_EQ(RequestsFor("/page/a"), 2u);
}

TEST_F(CheckCycleTest, ErrorOnOnePageLeavesTheNextPagesChecked) {
  const std::string broken = AddPage("a", Html({"Alpha"}));
  const std::string next = AddPage("b", Html({"Beta"}));
  const std::string last = AddPage("c", Html({"Gamma"}));
  // The snapshot of the first page cannot be written: a folder stands in its place.
  fs::create_directories(Snapshot(broken) + "/x");
  RunOnce();
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(next)), "Beta\r\n");
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(last)), "Gamma\r\n");
  EXPECT_TRUE(fs::is_directory(Snapshot(broken)));
  EXPECT_TRUE(host_.Prompts().empty());
  EXPECT_EQ(host_.Events(), (Lines{"stop", "start"}));
}

// What stands in the pages folder instead of a file (a FIFO, a link to a device) ends only
// that page's check: the run neither waits for it nor reads without end.
TEST_F(CheckCycleTest, SpecialFilesEndOnlyTheirPagesCheck) {
  const std::string fifo = AddPage("a", Html({"Alpha"}));
  const std::string zero = AddPage("b", Html({"Beta"}));
  const std::string last = AddPage("c", Html({"Gamma"}));
  ASSERT_EQ(::mkfifo(store_.FilterFile(fifo).c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", Snapshot(zero));
  ASSERT_TRUE(cycle_.chtimTimer());
  if (!host_.WaitStarts(1)) {
    ADD_FAILURE() << "the run hangs";
    std::fflush(nullptr);
    std::_Exit(1);  // the worker cannot be stopped: it waits in the file system
  }
  EXPECT_FALSE(fs::exists(Snapshot(fifo)));
  EXPECT_TRUE(fs::is_symlink(Snapshot(zero)));
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(last)), "Gamma\r\n");
  EXPECT_TRUE(host_.Prompts().empty());
}

// A download that brings nothing, or not the whole page, leaves the page as it was: at a
// first check no snapshot is written. The whole page after them is still checked.
TEST_F(CheckCycleTest, DownloadsThatAreNotWholeAreSkipped) {
  pv::watch::FetchLimits limits;
  limits.LowSpeedTime = std::chrono::milliseconds(1000);
  limits.TotalTimeout = std::chrono::milliseconds(2000);
  limits.MaxBody = 4000;
  cycle_.SetFetchLimits(limits);
  server_.SetPage("/page/empty", "");
  const std::vector<std::pair<std::string, std::string>> skipped{
      {"dropped connection", AddUrl(server_.Url("/drop/3000"))},
      {"stalled past the deadline", AddUrl(server_.Url("/stall/100"))},
      {"over the size cap", AddPage("large", Html(Lines(500, "A line long enough")))},
      {"empty body", AddUrl(Url("empty"))},
      {"refused connection", AddUrl("http://127.0.0.1:1/nothing")},
  };
  const std::string whole = AddPage("b", Html({"Beta"}));
  RunOnce();
  for (const auto& [why, key] : skipped) EXPECT_FALSE(fs::exists(Snapshot(key))) << why;
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(whole)), "Beta\r\n");
  EXPECT_TRUE(host_.Prompts().empty());
}

// An HTTP error answer is not the page: no snapshot from it at a first check, no report of
// its lines, the old snapshot kept; when the site is back its lines are not new.
TEST_F(CheckCycleTest, ErrorAnswersAreNotThePage) {
  const std::string known = AddPage("known", Html({"Alpha"}));
  std::ofstream(Snapshot(known), std::ios::binary) << "Alpha\r\n";
  const std::string fresh = AddPage("fresh", "");
  for (int status : {404, 500, 503}) {
    SCOPED_TRACE(status);
    for (const char* name : {"known", "fresh"})
      server_.SetPage(std::string("/page/") + name, Html({"Service down", "Try later"}), status);
    RunOnce();
    EXPECT_TRUE(host_.Prompts().empty());
    EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(known)), "Alpha\r\n");
    EXPECT_FALSE(fs::exists(Snapshot(fresh)));
  }
  server_.SetPage("/page/known", Html({"Alpha"}));
  RunOnce();
  EXPECT_TRUE(host_.Prompts().empty());
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(known)), "Alpha\r\n");
}

// The encoding the answer's header names decides how the page reads: two windows-1251 words
// that a UTF-8 reading turns into the same replacement characters are two different lines.
TEST_F(CheckCycleTest, PagesReadInTheEncodingTheirHeaderNames) {
  const std::string key = AddUrl(Url("cyr"));
  server_.SetPage("/page/cyr", Html({"\xD6\xE5\xED\xE0 100"}), 200, "text/html; charset=windows-1251");
  RunOnce();
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(key)), "\xD0\xA6\xD0\xB5\xD0\xBD\xD0\xB0 100\r\n");
  server_.SetPage("/page/cyr", Html({"\xCC\xE0\xEC\xE0 100"}), 200, "text/html; charset=windows-1251");
  host_.Answer({kNo});
  RunOnce();
  ASSERT_EQ(host_.Prompts().size(), 1u);
  EXPECT_NE(host_.Prompts()[0].text.find("\xD0\x9C\xD0\xB0\xD0\xBC\xD0\xB0 100"), std::string::npos);
}

// Where ICU cannot be loaded (what the loader finds under its soname is no library: the test
// runs in a process of its own, started with that library path), a page in another code page
// ends its check with the loader's reason and keeps no snapshot of wrong lines; a UTF-8 page
// needs no ICU and is checked as usual.
using CheckCycleDeathTest = CheckCycleTest;
TEST_F(CheckCycleDeathTest, PageNeedingIcuWithoutItIsSkippedWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path broken = fs::path(tmp_.Path()) / "broken";
  fs::create_directories(broken);
  pv::testsupport::WriteFileBytes(
      (broken / ("libicuuc.so." + std::to_string(U_ICU_VERSION_MAJOR_NUM))).string(), std::string(256, 'x'));
  const pv::testsupport::TEnvOverride path({{"LD_LIBRARY_PATH", broken.string()}});
  EXPECT_EXIT(
      {
        const std::string cyr = AddUrl(Url("cyr"));
        server_.SetPage("/page/cyr", Html({"\xD6\xE5\xED\xE0 100"}), 200, "text/html; charset=windows-1251");
        const std::string utf = AddPage("utf", Html({"Caf\xC3\xA9"}));
        RunOnce();
        const auto outcome = store_.Outcome(cyr);
        const bool ok = outcome && !fs::exists(Snapshot(cyr)) && store_.Outcome(utf) &&
                        store_.Outcome(utf)->Worked() && fs::exists(Snapshot(utf));
        std::fprintf(stderr, "%s\n", outcome ? pv::watch::ReasonText(*outcome).c_str() : "no outcome");
        std::fflush(stderr);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "errore: Unable to convert text of the code page windows-1251: cannot load ICU "
      "\\(libicuuc\\.so\\.[0-9]+\\): "
      ".*/broken/libicuuc\\.so\\.[0-9]+: ");
}

// A page whose conversion needs more memory than its budget ends its check as an error: it
// gets no snapshot, nothing is asked, and the pages after it are checked as usual.
TEST_F(CheckCycleTest, PageOverTheConversionBudgetIsSkipped) {
  cycle_.SetConversionBudget(4u << 20);
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "<p>x";  // some 400 KiB, a tree many times that
  const std::string over = AddPage("many", many);
  const std::string whole = AddPage("b", Html({"Beta"}));
  RunOnce();
  EXPECT_FALSE(fs::exists(Snapshot(over)));
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(whole)), "Beta\r\n");
  EXPECT_TRUE(host_.Prompts().empty());
  EXPECT_EQ(host_.Events(), (Lines{"stop", "start"}));
  // Under the default budget the same page is converted.
  cycle_.SetConversionBudget(0);
  RunOnce();
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(over)).size(), 100000u * 3);
}

TEST_F(CheckCycleTest, PreLineWithLineFeedIsNotReportedAgain) {
  const std::string page = "<html><body><pre>x\ny</pre><p>End</p></body></html>";
  const Lines lines = LinesOf(page);
  ASSERT_FALSE(lines.empty());
  ASSERT_NE(lines[0].find('\n'), std::string::npos) << "no line with a line feed inside";
  const std::string key = AddPage("a", page);
  RunOnce();
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(key)), SnapshotBytes(lines));
  RunOnce();
  EXPECT_TRUE(host_.Prompts().empty());
}

TEST_F(CheckCycleTest, PageRemovedWhileItsPromptIsOpen) {
  const std::string key = AddPage("a", Html({"Alpha", "Beta"}));
  std::ofstream(Snapshot(key), std::ios::binary) << "Alpha\r\n";
  host_.Answer({kHold});
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(host_.WaitHolding());
  host_.RunInWindowThread([&] { store_.RemovePage(IndexOf(key)); });
  ASSERT_EQ(IndexOf(key), -1);
  host_.Release(kYes);
  ASSERT_TRUE(host_.WaitStarts(1));
  EXPECT_FALSE(fs::exists(Snapshot(key)));
  EXPECT_EQ(host_.Opened(), Lines{Url("a")});
}

// The run walks the list as it was when it began: a page removed meanwhile is passed over, a
// page added meanwhile waits for the next run.
TEST_F(CheckCycleTest, PageListChangedDuringARun) {
  const std::string first = AddPage("a", Html({"Alpha", "Beta"}));
  const std::string second = AddPage("b", Html({"Gamma"}));
  const std::string third = AddPage("c", Html({"Delta"}));
  std::ofstream(Snapshot(first), std::ios::binary) << "Alpha\r\n";
  host_.Answer({kHold});
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(host_.WaitHolding());
  server_.SetPage("/page/d", Html({"Epsilon"}));
  std::string added;
  host_.RunInWindowThread([&] {
    store_.RemovePage(IndexOf(second));
    added = AddUrl(Url("d"));
  });
  host_.Release(kNo);
  ASSERT_TRUE(host_.WaitStarts(1));
  // The removed page may have been downloaded ahead of the prompt; it is not checked.
  EXPECT_FALSE(fs::exists(Snapshot(second)));
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(first)), "Alpha\r\nBeta\r\n");
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(third)), "Delta\r\n");
  EXPECT_EQ(RequestsFor("/page/d"), 0u);

  RunOnce();
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(added)), "Epsilon\r\n");
}

TEST_F(CheckCycleTest, ShutdownDuringAStalledDownload) {
  const std::string stalled = AddUrl(server_.Url("/stall/100"));
  const std::string next = AddPage("b", Html({"Beta"}));
  ASSERT_TRUE(cycle_.chtimTimer());
  for (int i = 0; i < 2000 && RequestsFor("/stall/100") == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(RequestsFor("/stall/100"), 1u);
  std::this_thread::sleep_for(100ms);  // into the read that the server never answers
  EXPECT_LT(TimedShutdown(), 10000.0);
  EXPECT_FALSE(cycle_.Running());
  EXPECT_FALSE(fs::exists(Snapshot(stalled)));
  // The next page, downloaded meanwhile, waited for the stalled one and is never checked.
  EXPECT_FALSE(fs::exists(Snapshot(next)));
  // A check that the stop request ended is no failure of the page: nothing is recorded.
  EXPECT_FALSE(store_.Outcome(stalled));
  EXPECT_FALSE(store_.Outcome(next));
  host_.RunInWindowThread([] {});  // whatever the run posted has had its turn
  EXPECT_EQ(Count("start"), 0u);
  EXPECT_FALSE(cycle_.chtimTimer());
}

TEST_F(CheckCycleTest, ShutdownDuringAnOpenPrompt) {
  const std::string key = AddPage("a", Html({"Alpha", "Beta"}));
  std::ofstream(Snapshot(key), std::ios::binary) << "Alpha\r\n";
  // The window thread is busy: the run's timer stop stays queued.
  host_.Pause();
  host_.Answer({kHold});
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(host_.WaitHolding());
  EXPECT_LT(TimedShutdown(), 10000.0);
  host_.Resume();
  host_.RunInWindowThread([] {});
  // The prompt ended as Cancel, and nothing the run posted ran after Shutdown.
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(key)), "Alpha\r\n");
  EXPECT_TRUE(host_.Opened().empty());
  EXPECT_TRUE(host_.Events().empty());
}

// Running out of memory on one page ends that page's check, not the run and not the process.
// The run happens in a child process with little address space; the server answers from
// this one, and the files tell what the run did.
TEST_F(CheckCycleTest, PageTooLargeForTheMemoryEndsOnlyItsCheck) {
  if (!pv::testsupport::kAddressSpaceLimitUsable) GTEST_SKIP() << pv::testsupport::kNoLimitUnderAsan;
  std::string big;
  // About 660 MiB of tree and lines, far past the child's room whatever free memory it
  // inherits from this process.
  for (int i = 0; i < (1 << 21); ++i) big += "<p>x";
  const std::string tooBig = AddPage("big", big);
  const std::string next = AddPage("b", Html({"Beta"}));
  big = {};

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    {
      TestHost host;
      pv::watch::TPageStore store(dataDir_.string());
      store.StartUp();
      pv::watch::TCheckCycle cycle(store, host);
      cycle.SetConversionBudget(SIZE_MAX);  // the memory runs out, not the budget
      const std::size_t room = pv::testsupport::AddressSpaceInUse() + (std::size_t{192} << 20);
      const rlimit limit{room, room};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
      if (!cycle.chtimTimer()) ::_exit(4);
      if (!host.WaitStarts(1)) code = 5;  // the run did not end
      cycle.Shutdown();
    }
    ::_exit(code);
  }
  int status = 0;
  for (int i = 0; i < 6000 && ::waitpid(child, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the run in the child hangs";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(RequestsFor("/page/big"), 1u);
  EXPECT_FALSE(fs::exists(Snapshot(tooBig)));
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(next)), "Beta\r\n");
  // The child's outcome files say why.
  pv::watch::TPageStore after(dataDir_.string());
  after.StartUp();
  ASSERT_TRUE(after.Outcome(tooBig));
  EXPECT_EQ(pv::watch::ReasonText(*after.Outcome(tooBig)), "pagina troppo grande per la memoria");
  ASSERT_TRUE(after.Outcome(next));
  EXPECT_TRUE(after.Outcome(next)->Worked());
}

// A silent site holds up only its own page: ten pages that never answer, each on a host of its
// own, cost about two deadlines (eight at once, then the last two), not ten. The page after
// them is checked and its change prompted.
TEST_F(CheckCycleTest, TenSilentSitesDoNotHoldUpThePageAfterThem) {
  constexpr auto kDeadline = 1000ms;
  pv::watch::FetchLimits limits;
  limits.LowSpeedTime = kDeadline;
  limits.TotalTimeout = kDeadline;
  cycle_.SetFetchLimits(limits);
  Lines silent;
  for (const auto& host : OtherHosts()) silent.push_back(AddUrl(server_.UrlAt(host, "/hang")));
  const std::string key = AddPage("a", Html({"Alpha", "Beta"}));
  std::ofstream(Snapshot(key), std::ios::binary) << "Alpha\r\n";
  host_.Answer({kNo});

  const auto start = std::chrono::steady_clock::now();
  RunOnce();
  const auto took = std::chrono::steady_clock::now() - start;
  const std::size_t rounds = (silent.size() + pv::watch::kMaxTransfers - 1) / pv::watch::kMaxTransfers;
  EXPECT_GE(took, kDeadline * rounds - 100ms) << "the silent pages did not wait for their deadline";
  EXPECT_LT(took, kDeadline * rounds + 1500ms) << "the silent pages were not waited for together";
  EXPECT_EQ(RequestsFor("/hang"), silent.size());
  for (const auto& k : silent) EXPECT_FALSE(fs::exists(Snapshot(k)));
  const auto prompts = host_.Prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(PromptedUrl(prompts[0]), server_.Url("/page/a"));
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(key)), "Alpha\r\nBeta\r\n");
}

// Ten silent pages on one host, between good pages of other hosts: the host has stalled twice
// after its first two requests, and its other pages are skipped without a request, so the run
// costs about one deadline. The good pages are all checked.
TEST_F(CheckCycleTest, AHostThatStalledTwiceGetsNoMoreRequestsThisRun) {
  pv::watch::FetchLimits limits;
  limits.LowSpeedTime = 500ms;
  limits.TotalTimeout = 500ms;
  cycle_.SetFetchLimits(limits);
  const Lines hosts = OtherHosts();
  Lines silent, good;
  for (int i = 0; i < 10; ++i) {
    silent.push_back(AddUrl(server_.UrlAt(hosts[0], "/hang?page=" + std::to_string(i))));
    if (i % 3 == 0)
      good.push_back(AddPage("g" + std::to_string(i), Html({"Page " + std::to_string(i)}), hosts[1 + i % 2]));
  }
  auto requestsToTheSilentHost = [&] {
    std::size_t n = 0;
    for (const auto& r : server_.Requests()) n += r.Target.rfind("/hang?page=", 0) == 0;
    return n;
  };
  RunOnce();
  EXPECT_EQ(requestsToTheSilentHost(), pv::watch::kStallsPerHost);
  for (const auto& k : silent) EXPECT_FALSE(fs::exists(Snapshot(k)));
  for (const auto& k : good) EXPECT_TRUE(fs::exists(Snapshot(k))) << k;
  // The next run tries the host again.
  RunOnce();
  EXPECT_EQ(requestsToTheSilentHost(), 2 * pv::watch::kStallsPerHost);
}

// Pages of that host downloaded before it stalled twice are still checked: while the first
// page's prompt holds the run, the host's good page has arrived and two of its pages stall.
TEST_F(CheckCycleTest, SkippingAHostKeepsItsPagesAlreadyDownloaded) {
  pv::watch::FetchLimits limits;
  limits.LowSpeedTime = 300ms;
  limits.TotalTimeout = 300ms;
  cycle_.SetFetchLimits(limits);
  const Lines hosts = OtherHosts();
  const std::string first = AddPage("first", Html({"Old", "New"}), hosts[1]);
  std::ofstream(Snapshot(first), std::ios::binary) << "Old\r\n";
  const std::string good = AddPage("good", Html({"Good"}), hosts[0]);
  for (int i = 0; i < 4; ++i) AddUrl(server_.UrlAt(hosts[0], "/hang?page=" + std::to_string(i)));
  host_.Answer({kHold});
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(host_.WaitHolding());
  for (int i = 0; i < 500 && RequestsFor("/hang?page=1") == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(600ms);  // past the second stall's deadline
  host_.Release(kNo);
  ASSERT_TRUE(host_.WaitStarts(1));
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(good)), "Good\r\n");
  EXPECT_EQ(RequestsFor("/hang?page=2") + RequestsFor("/hang?page=3"), 0u);
}

// Later pages finish first (the early ones answer late), and a page that finished early waits
// for the pages before it: while the first prompt is open, nothing else is asked.
TEST_F(CheckCycleTest, PromptsComeInListOrderWhenLaterPagesFinishFirst) {
  const Lines hosts = OtherHosts();
  const std::vector<std::chrono::milliseconds> delays{600ms, 400ms, 200ms, 50ms};
  Lines keys, urls;
  for (std::size_t i = 0; i < delays.size(); ++i) {
    std::string name = "p";  // appended: GCC -O3 warns of an overlap in "p" + to_string here
    name += std::to_string(i);
    keys.push_back(AddPage(name, Html({"Old", "New " + name}), hosts[i]));
    urls.push_back(server_.UrlAt(hosts[i], "/page/" + name));
    server_.SetDelay("/page/" + name, delays[i]);
    std::ofstream(Snapshot(keys.back()), std::ios::binary) << "Old\r\n";
  }
  host_.Answer({kHold, kNo, kNo, kNo});
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(host_.WaitHolding());
  // Every page has been downloaded while the first one was late; their prompts still wait.
  EXPECT_GE(server_.PeakOpenRequests(), delays.size()) << "the pages were not downloaded together";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(host_.Prompts().size(), 1u);
  host_.Release(kNo);
  ASSERT_TRUE(host_.WaitStarts(1));

  Lines prompted;
  for (const auto& prompt : host_.Prompts()) prompted.push_back(PromptedUrl(prompt));
  EXPECT_EQ(prompted, urls);
  EXPECT_FALSE(host_.PromptsOverlapped());
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(keys[i])), "Old\r\nNew p" + std::to_string(i) + "\r\n");
}

// Slow pages, six on one host and three on each of ten more: the run keeps as many transfers
// open as it may, never more, and checks every page.
TEST_F(CheckCycleTest, AtMostTwoTransfersToOneHostAndEightInAll) {
  Lines keys;
  auto add = [&](const std::string& host) {
    const std::string name = "p" + std::to_string(keys.size());
    keys.push_back(AddPage(name, Html({"Page " + name}), host));
    server_.SetDelay("/page/" + name, 300ms);
  };
  for (int i = 0; i < 6; ++i) add("127.0.0.1");
  for (int round = 0; round < 3; ++round)
    for (const auto& host : OtherHosts()) add(host);
  RunOnce();
  EXPECT_EQ(server_.PeakOpenRequests(), pv::watch::kMaxTransfers);
  EXPECT_EQ(server_.PeakOpenRequests("127.0.0.1"), pv::watch::kMaxTransfersPerHost);
  // The pages of the other hosts do not wait behind the busy one: the first of them is
  // requested before the busy host's third page.
  const auto requests = server_.Requests();
  const auto at = [&](const std::string& target) {
    return std::find_if(requests.begin(), requests.end(), [&](const auto& r) { return r.Target == target; }) -
           requests.begin();
  };
  EXPECT_LT(at("/page/p6"), at("/page/p2"));
  for (const auto& host : OtherHosts())
    EXPECT_LE(server_.PeakOpenRequests(host), pv::watch::kMaxTransfersPerHost);
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(keys[i])), "Page p" + std::to_string(i) + "\r\n") << i;
  EXPECT_TRUE(host_.Prompts().empty());
}

// While the first page's prompt is open the downloads run ahead, but only until the bodies
// waiting for their turn reach the bound (and the transfers then open have finished).
// What waits for its turn is a checked page's added lines: each of these pages has one new line
// of 4 MiB, held until its prompt (its whole lines wait in its drafted snapshot, on the disk).
TEST_F(CheckCycleTest, DownloadsRunAheadOnlyUntilTheWaitingPagesReachTheirBound) {
  const std::string first = AddPage("a", Html({"Alpha", "Beta"}));
  std::ofstream(Snapshot(first), std::ios::binary) << "Alpha\r\n";
  constexpr std::size_t kLine = 4 * 1024 * 1024;
  const Lines hosts = OtherHosts();
  Lines large;
  for (std::size_t i = 0; i < 40; ++i) {
    const std::string path = "/large/" + std::to_string(i);
    std::string body = "<p>";  // appended: GCC 12 at -O3 takes a concatenation for an overlapping copy
    body.append(kLine, static_cast<char>('a' + i % 26));
    body += "</p>";
    server_.SetPage(path, body);
    large.push_back(AddUrl(server_.UrlAt(hosts[i % hosts.size()], path)));
    std::ofstream(Snapshot(large.back()), std::ios::binary) << "old\r\n";
  }
  Lines late;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string name = "late" + std::to_string(i);
    late.push_back(AddPage(name, Html({"Late " + std::to_string(i)}), hosts[i]));
    server_.SetDelay("/page/" + name, 300ms);
  }
  auto downloaded = [&] {
    std::size_t n = 0;
    for (const auto& r : server_.Requests()) n += r.Target.rfind("/large/", 0) == 0;
    return n;
  };
  host_.Answer({kHold});
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(host_.WaitHolding());
  // Until no request has come for a while.
  std::size_t seen = 0;
  for (int quiet = 0, i = 0; quiet < 5 && i < 200; ++i) {
    std::this_thread::sleep_for(100ms);
    const std::size_t now = downloaded();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  const std::size_t fit = pv::watch::kWaitingBytes / kLine;
  EXPECT_GE(seen, fit) << "the downloads did not run ahead";
  EXPECT_LE(seen, fit + pv::watch::kMaxTransfers + 1) << "the waiting pages were not bounded";
  EXPECT_EQ(RequestsFor("/page/late0"), 0u) << "a page past the bound was started";
  // Removed meanwhile, the large pages are passed over and the run ends at once; their bytes
  // go back, so the slow pages after them download several at once again.
  host_.RunInWindowThread([&] {
    for (const auto& key : large) store_.RemovePage(IndexOf(key));
  });
  server_.ResetPeaks();
  host_.Release(kNo);
  ASSERT_TRUE(host_.WaitStarts(1));
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(first)), "Alpha\r\nBeta\r\n");
  EXPECT_GE(server_.PeakOpenRequests(), 2u) << "the checked pages kept their bytes";
  for (std::size_t i = 0; i < late.size(); ++i)
    EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(late[i])), "Late " + std::to_string(i) + "\r\n") << i;
}

// A stop request with every transfer open ends them all: with the real deadlines of a minute,
// only cancelling them returns in time.
TEST_F(CheckCycleTest, ShutdownWithTransfersInFlight) {
  Lines keys;
  for (const auto& host : OtherHosts()) keys.push_back(AddUrl(server_.UrlAt(host, "/hang")));
  keys.push_back(AddPage("a", Html({"Alpha"})));
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(server_.WaitForRequests(pv::watch::kMaxTransfers, 10s));
  std::this_thread::sleep_for(100ms);  // into the waits that the server never answers
  EXPECT_LT(TimedShutdown(), 2000.0);
  EXPECT_FALSE(cycle_.Running());
  for (const auto& key : keys) EXPECT_FALSE(fs::exists(Snapshot(key)));
  host_.RunInWindowThread([] {});
  EXPECT_EQ(Count("start"), 0u);
}

// A server of TLS on a loopback port whose certificate nobody signed: openssl's own.
class TUnsignedTlsServer {
 public:
  TUnsignedTlsServer() {
    const std::string openssl = "/usr/bin/openssl";
    if (!fs::exists(openssl)) return;
    const std::string key = tmp_ / "key.pem", cert = tmp_ / "cert.pem";
    const pid_t made = pv::testsupport::StartProgram(
        openssl,
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"},
        {}, tmp_.Path());
    if (made < 0 || pv::testsupport::WaitProgram(made, tmp_.Path()).Exit != 0) return;
    port_ = FreePort();
    pid_ = pv::testsupport::StartProgram(openssl,
                                         {"s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                                          "-cert", cert, "-key", key, "-www", "-quiet"},
                                         {}, tmp_.Path());
    for (int i = 0; i < 500 && pid_ > 0 && !Listening(); ++i) std::this_thread::sleep_for(10ms);
  }
  ~TUnsignedTlsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      pv::testsupport::WaitProgram(pid_, tmp_.Path());
    }
  }
  bool Up() const { return pid_ > 0 && Listening(); }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    ::close(fd);
    return ntohs(at.sin_port);
  }
  bool Listening() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    ::close(fd);
    return ok;
  }
  pv::testsupport::TTempDir tmp_{"pv-tls"};
  int port_ = 0;
  pid_t pid_ = -1;
};

// A host name with a label of 64 letters is refused by the resolver itself: it is unknown
// without a query leaving the machine.
const std::string kUnknownHost = "http://" + std::string(64, 'n') + ".invalid/";

// Every way a check can fail, each through a real failure, is recorded with its reason in the
// user's words; the pages that work are recorded as working. The window hears of each.
TEST_F(CheckCycleTest, EachFailureIsRecordedWithItsReason) {
  using pv::watch::TCheckFailure;
  pv::watch::FetchLimits limits;
  limits.LowSpeedTime = 1000ms;
  limits.TotalTimeout = 2000ms;
  limits.MaxBody = 512 * 1024;
  cycle_.SetFetchLimits(limits);
  cycle_.SetConversionBudget(4u << 20);
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "<p>x";  // a tree many times the budget
  server_.SetPage("/page/empty", "");
  server_.SetPage("/page/gone", Html({"Not here"}), 404);
  TUnsignedTlsServer tls;
  const std::string kSilent = OtherHosts()[0];
  struct Case {
    const char* why;
    std::string key;
    TCheckFailure failure;
    std::string reason;
  };
  std::vector<Case> cases{
      {"an error status", AddUrl(Url("gone")), TCheckFailure::kHttpStatus, "la pagina ha risposto 404"},
      // Two stalls on one host of their own: its next page is not even asked for.
      {"no answer", AddUrl(server_.UrlAt(kSilent, "/hang")), TCheckFailure::kTimeout,
       "nessuna risposta entro il tempo limite"},
      {"a stall in the body", AddUrl(server_.UrlAt(kSilent, "/stall/100")), TCheckFailure::kTimeout,
       "nessuna risposta entro il tempo limite"},
      {"a host that stalled twice", AddPage("after", Html({"After"}), kSilent), TCheckFailure::kHostSilent,
       "l'host non risponde"},
      {"an unknown host", AddUrl(kUnknownHost), TCheckFailure::kHostUnknown, "nome dell'host sconosciuto"},
      {"a refused connection", AddUrl("http://127.0.0.1:1/nothing"), TCheckFailure::kRefused,
       "connessione rifiutata"},
      {"a dropped connection", AddUrl(server_.Url("/drop/3000")), TCheckFailure::kDropped,
       "connessione interrotta prima della fine della pagina"},
      {"over the size cap", AddPage("large", Html(Lines(40000, "A line long enough"))),
       TCheckFailure::kTooLarge, "pagina oltre 512 KiB"},
      {"too large for memory", AddPage("many", many), TCheckFailure::kNoMemory,
       "pagina troppo grande per la memoria"},
      {"an empty body", AddUrl(Url("empty")), TCheckFailure::kEmpty, "la pagina non ha contenuto"},
      {"another scheme", AddUrl("htp://127.0.0.1/"), TCheckFailure::kBadAddress,
       "indirizzo non valido: si controllano solo indirizzi http, https e ftp"},
      {"a compressed body cut short", AddUrl(server_.Url("/compressed/gzip/5000?cut=8")),
       TCheckFailure::kDropped, "connessione interrotta prima della fine della pagina"},
      {"a redirect left standing", AddUrl(server_.Url("/status/302?body=moved")), TCheckFailure::kHttpStatus,
       "la pagina ha risposto 302"},
      {"a page that works", AddPage("b", Html({"Beta"})), TCheckFailure::kNone, "controllo riuscito"},
  };
  if (tls.Up()) {
    cases.push_back({"an unsigned certificate", AddUrl(tls.Url()), TCheckFailure::kCertificate,
                     "certificato del sito rifiutato"});
  } else {
    ADD_FAILURE() << "no TLS server (openssl s_server) could be started";
  }
  cycle_.SetClock([] { return std::int64_t{1'800'000'000}; });
  RunOnce();
  for (const Case& c : cases) {
    const auto outcome = store_.Outcome(c.key);
    ASSERT_TRUE(outcome) << c.why;
    EXPECT_EQ(outcome->Failure, c.failure) << c.why << ": " << outcome->Detail;
    EXPECT_EQ(pv::watch::ReasonText(*outcome), c.reason) << c.why;
    EXPECT_EQ(outcome->Checked, 1'800'000'000) << c.why;
    EXPECT_EQ(outcome->FailingSince, c.failure == TCheckFailure::kNone ? 0 : 1'800'000'000) << c.why;
  }
  host_.RunInWindowThread([] {});
  EXPECT_EQ(host_.Outcomes().size(), cases.size());
  for (const auto& note : host_.Outcomes()) EXPECT_NE(note, "outcome off the window thread");
  EXPECT_TRUE(host_.Prompts().empty());
  // The download cap as the user reads it at its real size.
  EXPECT_EQ(pv::watch::ReasonText(TCheckFailure::kTooLarge, 64L << 20, ""), "pagina oltre 64 MiB");
}

// A page that keeps failing gets one notice ("ATTENZIONE", the address, the reason, since when;
// OK only) once it has failed at three checks in a row and for an hour; never again in that
// streak, and a page that worked in between starts a new count.
TEST_F(CheckCycleTest, OneNoticePerStreakAfterThreeChecksAndAnHour) {
  const std::string key = AddUrl(Url("a"));
  std::int64_t minutes = 0;
  constexpr std::int64_t kStart = 1'800'000'000;
  cycle_.SetClock([&minutes] { return kStart + minutes * 60; });
  struct Step {
    std::int64_t minute;
    bool works;
    bool notice;
  };
  const Step steps[] = {
      {0, false, false},   {30, false, false},  {59, false, false},   // three checks, not an hour
      {60, false, true},   {61, false, false},  {200, false, false},  // the one notice of the streak
      {201, true, false},                                             // it works: the count ends
      {202, false, false}, {400, false, false},                       // an hour, two checks
      {401, false, true},                                             // the third: a new notice
      {402, true, false},  {403, false, false}, {404, false, false},  // three checks in minutes
      {405, false, false},
  };
  std::size_t notices = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("minute " + std::to_string(step.minute));
    minutes = step.minute;
    if (step.works)
      server_.SetPage("/page/a", Html({"Alpha"}));
    else
      server_.SetPage("/page/a", Html({"Gone"}), 404);
    if (step.notice) host_.Answer({TAnswer::Ok});
    RunOnce();
    notices += step.notice;
    ASSERT_EQ(host_.Prompts().size(), notices);
  }
  const auto prompts = host_.Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].caption, "ATTENZIONE");
  EXPECT_EQ(prompts[0].kind, TAskKind::Notice);
  EXPECT_EQ(prompts[0].text, "Non si riesce a controllare la pagina\n" + Url("a") + "\nNon funziona dal " +
                                 pv::platform::LocalDateTime(kStart) + "\nMotivo: la pagina ha risposto 404");
  EXPECT_NE(prompts[1].text.find("Non funziona dal " + pv::platform::LocalDateTime(kStart + 202 * 60)),
            std::string::npos);
}

// The outcome survives a restart, and a notice shown before it is not shown again; the file
// is written when the outcome changes, not at every check; removing the page removes it.
TEST_F(CheckCycleTest, TheOutcomeOutlivesARestartAndIsWrittenOnlyWhenItChanges) {
  const std::string key = AddUrl(server_.Url("/status/404"));
  std::int64_t now = 1'800'000'000;
  cycle_.SetClock([&now] { return now; });
  const std::string file = store_.OutcomeFile(key);
  const auto untouched = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (int check = 1; check <= 5; ++check) {
    SCOPED_TRACE(check);
    if (fs::exists(file)) fs::last_write_time(file, untouched);
    if (check == 4) host_.Answer({TAnswer::Ok});
    RunOnce();
    now += 1200;
    // The count changes up to the third failure, the notice at the fourth; then nothing.
    EXPECT_EQ(fs::last_write_time(file) == untouched, check == 5);
  }
  EXPECT_EQ(host_.Prompts().size(), 1u);

  pv::watch::TPageStore restarted(dataDir_.string());
  restarted.StartUp();
  const auto outcome = restarted.Outcome(key);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->Failure, pv::watch::TCheckFailure::kHttpStatus);
  EXPECT_EQ(pv::watch::ReasonText(*outcome), "la pagina ha risposto 404");
  EXPECT_EQ(outcome->FailingSince, 1'800'000'000);
  EXPECT_EQ(outcome->Checked, 1'800'000'000 + 3 * 1200);  // the check that last changed it
  EXPECT_TRUE(outcome->Noticed);
  {
    TestHost host;
    pv::watch::TCheckCycle cycle(restarted, host);
    cycle.SetClock([&now] { return now; });
    ASSERT_TRUE(cycle.chtimTimer());
    ASSERT_TRUE(host.WaitStarts(1));
    EXPECT_TRUE(host.Prompts().empty()) << "a second notice after the restart";
    ASSERT_TRUE(restarted.Outcome(key));
    EXPECT_EQ(restarted.Outcome(key)->Checked, now);
  }
  restarted.RemovePage(0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(restarted.Outcome(key));
}

// Slow pages of one host first, then more large pages of other hosts than the waiting bytes
// hold: when the bound is reached, the third page of the first host has not started (two of
// its host are open) and is the page the run checks next. It still starts, and the run ends
// with every page checked.
TEST_F(CheckCycleTest, TheBoundReachedWithMixedHostsStillEndsTheRun) {
  Lines slow;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "s" + std::to_string(i);
    slow.push_back(AddPage(name, Html({"Slow " + name})));
    server_.SetDelay("/page/" + name, 500ms);
  }
  constexpr std::size_t kBody = 4 * 1024 * 1024;
  const Lines hosts = OtherHosts();
  Lines large;
  for (std::size_t i = 0; i < pv::watch::kWaitingBytes / kBody + 4; ++i)
    large.push_back(AddUrl(server_.UrlAt(hosts[i % hosts.size()],
                                         "/bytes/" + std::to_string(kBody) + "?page=" + std::to_string(i))));
  RunOnce();
  for (std::size_t i = 0; i < slow.size(); ++i)
    EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(slow[i])), "Slow s" + std::to_string(i) + "\r\n") << i;
  for (const auto& key : large) EXPECT_TRUE(fs::exists(Snapshot(key))) << key;
}

// A page removed before its download starts is never requested: the first page's prompt is
// open and the removed page waits behind two slow pages of its host.
TEST_F(CheckCycleTest, APageRemovedBeforeItsDownloadIsNeverRequested) {
  const std::string first = AddPage("a", Html({"Alpha", "Beta"}));
  std::ofstream(Snapshot(first), std::ios::binary) << "Alpha\r\n";
  const std::string host = OtherHosts()[0];
  for (const char* name : {"b", "c"}) {
    AddPage(name, Html({name}), host);
    server_.SetDelay(std::string("/page/") + name, 1000ms);
  }
  const std::string removed = AddPage("d", Html({"Delta"}), host);
  host_.Answer({kHold});
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(host_.WaitHolding());
  ASSERT_EQ(RequestsFor("/page/d"), 0u);
  host_.RunInWindowThread([&] { store_.RemovePage(IndexOf(removed)); });
  host_.Release(kNo);
  ASSERT_TRUE(host_.WaitStarts(1));
  EXPECT_EQ(RequestsFor("/page/b"), 1u);
  EXPECT_EQ(RequestsFor("/page/d"), 0u);
}

// A page removed after its download, while an earlier prompt is open, is not checked: no
// prompt for it, even with a snapshot standing under its old key (put there by hand).
TEST_F(CheckCycleTest, APageRemovedAfterItsDownloadIsNotChecked) {
  const std::string first = AddPage("a", Html({"Alpha", "Beta"}));
  std::ofstream(Snapshot(first), std::ios::binary) << "Alpha\r\n";
  const std::string second = AddPage("b", Html({"Gamma", "Delta"}), OtherHosts()[0]);
  host_.Answer({kHold});
  ASSERT_TRUE(cycle_.chtimTimer());
  ASSERT_TRUE(host_.WaitHolding());
  ASSERT_TRUE(server_.WaitForRequests(2, 10s));
  std::this_thread::sleep_for(300ms);  // the answer has been read
  host_.RunInWindowThread([&] { store_.RemovePage(IndexOf(second)); });
  std::ofstream(Snapshot(second), std::ios::binary) << "Gamma\r\n";
  host_.Release(kNo);
  ASSERT_TRUE(host_.WaitStarts(1));
  EXPECT_EQ(RequestsFor("/page/b"), 1u);
  const auto prompts = host_.Prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(PromptedUrl(prompts[0]), Url("a"));
  EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(second)), "Gamma\r\n");
}

// With no fetch thread the worker downloads each page itself, one at a time, and the run ends.
TEST_F(CheckCycleTest, WithoutFetchThreadsTheWorkerDownloadsItself) {
  cycle_.SetFetchThreads(0);
  Lines keys;
  for (const auto& host : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
    const std::string name = "p" + std::to_string(keys.size());
    keys.push_back(AddPage(name, Html({"Page " + name}), host));
    server_.SetDelay("/page/" + name, 100ms);
  }
  RunOnce();
  EXPECT_EQ(server_.PeakOpenRequests(), 1u);
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(pv::testsupport::ReadFileBytes(Snapshot(keys[i])), "Page p" + std::to_string(i) + "\r\n") << i;
}

}  // namespace
