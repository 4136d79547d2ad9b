// Downloads over the real WinInet against the project's test server (the Linux pvtestserver,
// whose address tools/run-tests.sh passes in PV_TEST_SERVER), and check runs one after the
// other, each in its own worker thread.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "html/PageText.h"
#include "platform/Cancel.h"
#include "platform/Internet.h"
#include "tests/support/TempFiles.h"
#include "watch/CheckCycle.h"
#include "watch/PageFetcher.h"
#include "watch/PageStore.h"

namespace pv::watch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Server() {
  const char* base = std::getenv("PV_TEST_SERVER");
  return base ? base : "";
}

// The body exactly as pvtestserver's /bytes/<n> sends it.
std::string Pattern(std::size_t n) {
  std::string out;
  for (std::size_t line = 0; out.size() < n; ++line) {
    char text[16];
    std::snprintf(text, sizeof text, "L%07zu\n", line);
    out += text;
  }
  out.resize(n);
  return out;
}

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Server().empty())
        << "PV_TEST_SERVER must name the test server (tools/run-tests.sh starts it)";
  }
  static std::string Url(const std::string& path) { return Server() + path; }

  // The whole body, or nullopt-like "" with ok false.
  static bool Fetch(const std::string& path, std::string& body, const FetchLimits& limits = {},
                    platform::CancelToken* cancel = nullptr) {
    body.clear();
    return FetchPage(nullptr, Url(path), body, cancel, limits);
  }
};

TEST_F(FetchTest, SendsTheAgentAndReadsWholeBodies) {
  std::string body;
  ASSERT_TRUE(Fetch("/agent", body));
  EXPECT_EQ(body, "SessionName");
  // Long enough for many reads, in the server's two framings.
  ASSERT_TRUE(Fetch("/bytes/300000", body));
  EXPECT_EQ(body, Pattern(300000));
  ASSERT_TRUE(Fetch("/chunked/70000?chunk=777", body));
  EXPECT_EQ(body, Pattern(70000));
}

TEST_F(FetchTest, RedirectsAreFollowedTenTimesAndOnlyToTheWebSchemes) {
  struct Case {
    std::string path;
    bool whole;
    std::string body;
  };
  const Case cases[] = {
      {"/redirect/1", true, "end of redirect chain\n"},
      {"/redirect/10", true, "end of redirect chain\n"},
      {"/redirect/11", false, ""},
      {"/redirect/0?to=" + Url("/agent"), true, "SessionName"},
      {"/redirect/2?to=file:///C:/windows/win.ini", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string body;
    EXPECT_EQ(Fetch(c.path, body), c.whole);
    EXPECT_EQ(body, c.body);
  }
}

TEST_F(FetchTest, TheAnswersStatusAndTypeAreKeptAndAnErrorIsNoPage) {
  auto session = platform::InternetSession::Open(kAgent);
  ASSERT_TRUE(session);
  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  // The status is the final answer's, after the redirects.
  for (const Case& c : {Case{"/agent", 200, "text/plain"}, Case{"/redirect/2", 200, "text/plain"},
                        Case{"/status/404?body=gone", 404, "text/plain"}}) {
    SCOPED_TRACE(c.path);
    auto request = platform::InternetRequest::Open(*session, Url(c.path), 0, {});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Status(), c.status);
    EXPECT_EQ(request->ContentType().substr(0, c.type.size()), c.type);
  }
  std::string body;
  EXPECT_FALSE(Fetch("/status/404?body=gone", body));
  EXPECT_EQ(body, "");
}

TEST_F(FetchTest, CutBodiesAreNotWhole) {
  std::string body;
  // Shorter than its Content-Length: the connection closed after 1000 of 2001 bytes.
  EXPECT_FALSE(Fetch("/drop/1000", body));
  EXPECT_EQ(body, Pattern(1000));
  // Over the size cap.
  FetchLimits small;
  small.MaxBody = 5000;
  EXPECT_FALSE(Fetch("/bytes/5001", body, small));
  EXPECT_TRUE(Fetch("/bytes/5000", body, small));
}

TEST_F(FetchTest, AnAddressWithANulIsRefused) {
  platform::CancelToken cancel;
  auto session = platform::InternetSession::Open(kAgent);
  ASSERT_TRUE(session);
  const std::string url = Url("/agent") + std::string("\0/x", 3);
  EXPECT_EQ(platform::InternetRequest::Open(*session, url, 0, {}, &cancel), nullptr);
  EXPECT_NE(platform::InternetRequest::Open(*session, Url("/agent"), 0, {}, &cancel), nullptr);
}

// No cookie is kept, as on Linux: the request after one that was set a cookie sends none.
TEST_F(FetchTest, CookiesAreNeverSent) {
  std::string body;
  ASSERT_TRUE(Fetch("/cookie", body));
  ASSERT_TRUE(Fetch("/headers", body));
  EXPECT_NE(body.find("Host: "), std::string::npos) << body;
  std::string lower = body;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lower.find("\ncookie:"), std::string::npos) << body;
  EXPECT_NE(lower.rfind("cookie:", 0), 0u) << body;
}

TEST_F(FetchTest, StallsEndAtTheirDeadlines) {
  FetchLimits limits;
  limits.LowSpeedTime = 700ms;
  struct Case {
    const char* path;
    std::size_t arrived;
  };
  // No head at all; a head and part of the body, then nothing.
  for (const Case c : {Case{"/hang", 0}, Case{"/stall/3000", 3000}}) {
    SCOPED_TRACE(c.path);
    std::string body;
    const auto start = Clock::now();
    EXPECT_FALSE(Fetch(c.path, body, limits));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(body.size(), c.arrived);
  }
  // The total deadline ends a transfer that keeps trickling in.
  FetchLimits total;
  total.TotalTimeout = 1s;
  std::string body;
  const auto start = Clock::now();
  EXPECT_FALSE(Fetch("/hang", body, total));
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(FetchTest, ACancelEndsAStalledDownloadAtOnce) {
  for (const char* path : {"/hang", "/stall/500"}) {
    SCOPED_TRACE(path);
    platform::CancelToken cancel;
    std::string body;
    auto fetch = std::async(std::launch::async, [&] { return Fetch(path, body, {}, &cancel); });
    std::this_thread::sleep_for(500ms);
    const auto start = Clock::now();
    cancel.Cancel();
    ASSERT_EQ(fetch.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(fetch.get());
    EXPECT_LT(Clock::now() - start, 2s);
  }
}

// A host that answers No to every prompt and runs its posted calls on the poster's thread.
class TQuietHost : public TRunHost {
 public:
  void PostToWindowThread(std::function<void()> fn) override { fn(); }
  void StopCheckTimer() override {}
  void StartCheckTimer() override {}
  int AskUser(const std::string&, const std::string&, uint32_t, platform::CancelToken&) override { return 7; }
  void OpenAddress(const std::string&) override {}
};

TEST_F(FetchTest, ManyCheckRunsInARow) {
  // Every run is a new worker thread that parses pages; each must give its node-list block
  // back before it ends (Windows' thread storage is gone by the time thread_local objects
  // would be destroyed).
  testsupport::TTempDir dir("pv-runs");
  TKeyNumbers numbers;
  TPageStore store(dir.Path(), numbers);
  store.StartUp();
  // Test pages of tests/data, which the server serves from its root.
  store.AddPage(Url("/files/club-news.html"));
  store.AddPage(Url("/files/short-doctype.html"));
  TQuietHost host;
  TCheckCycle cycle(store, host);
  for (int run = 0; run < 60; ++run) {
    ASSERT_TRUE(cycle.chtimTimer()) << "run " << run;
    const auto giveUp = Clock::now() + 10s;
    while (cycle.Running() && Clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(cycle.Running()) << "run " << run;
  }
  // The pattern's lines run together as the text of one paragraph.
  // Each page's snapshot holds its lines as one conversion of its bytes gives them.
  for (const std::string& entry : store.PageList()) {
    SCOPED_TRACE(entry);
    std::string bytes;
    ASSERT_TRUE(FetchPage(nullptr, entry.substr(entry.find('|') + 1), bytes));
    std::vector<std::string> expected, saved;
    html::PageToLines(bytes, expected);
    ASSERT_TRUE(ReadSnapshotFile(store.SnapshotFile(entry.substr(0, entry.find('|'))), saved));
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(saved, expected);
  }
}

// Last: under Wine the connection of a body left unread at the cap lingers for a while and
// may hold up the next connections to the same server.
TEST_F(FetchTest, TheSixtyFourMebibyteCapHolds) {
  std::string body;
  EXPECT_FALSE(Fetch("/endless", body));
  EXPECT_EQ(body.size(), std::size_t{64} << 20);
  EXPECT_EQ(body.substr(0, 18), Pattern(18));
}

}  // namespace
}  // namespace pv::watch
