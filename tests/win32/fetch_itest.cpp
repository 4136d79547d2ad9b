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
#include "platform/win32/Win32Internet.h"
#include "platform/win32/WinHeaders.h"
#include "tests/support/TempFiles.h"
#include "watch/CheckCycle.h"
#include "watch/PageFetcher.h"
#include "watch/PageOutcome.h"
#include "watch/PageStore.h"
// After windows.h, which it builds on.
#include <wininet.h>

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
  // Neither an error's body nor that of a redirect without a Location is the page.
  for (const char* path : {"/status/404?body=gone", "/status/301?body=moved", "/status/307?body=moved"}) {
    SCOPED_TRACE(path);
    std::string body;
    EXPECT_FALSE(Fetch(path, body));
    EXPECT_EQ(body, "");
  }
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

// A compressed body is whole only when its stream ended, in each framing the server has; the
// request asks for the codings decoded.
TEST_F(FetchTest, ACompressedBodyCutShortIsNotWhole) {
  constexpr std::size_t kSize = 50000;
  for (const char* coding : {"gzip", "deflate", "rawdeflate"}) {
    for (const char* shape : {"length", "close", "chunked"}) {
      for (const char* cut : {"0", "1", "8", "2000"}) {
        const std::string path = std::string("/compressed/") + coding + "/" + std::to_string(kSize) +
                                 "?shape=" + shape + "&cut=" + cut;
        SCOPED_TRACE(path);
        const bool whole = std::string(cut) == "0";
        std::string body;
        EXPECT_EQ(Fetch(path, body), whole);
        EXPECT_EQ(body, Pattern(whole ? kSize : body.size()));
      }
    }
  }
  std::string headers;
  ASSERT_TRUE(Fetch("/headers", headers));
  EXPECT_NE(headers.find("Accept-Encoding: gzip, deflate"), std::string::npos) << headers;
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
    FetchAnswer answer;
    const auto start = Clock::now();
    EXPECT_FALSE(FetchPage(nullptr, Url(c.path), body, nullptr, limits, &answer));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(body.size(), c.arrived);
    EXPECT_TRUE(answer.TimedOut);  // the host did not answer in time
  }
  // A drop or an error answer is no stall.
  for (const char* path : {"/drop/100", "/status/503"}) {
    SCOPED_TRACE(path);
    std::string body;
    FetchAnswer answer;
    EXPECT_FALSE(FetchPage(nullptr, Url(path), body, nullptr, limits, &answer));
    EXPECT_FALSE(answer.TimedOut);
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

// Each failure through the real WinInet: the same reason, in the same words, as on Linux, with
// WinInet's own code and message behind it.
TEST_F(FetchTest, FailuresSayWhyAsOnLinux) {
  FetchLimits limits;
  limits.LowSpeedTime = 700ms;
  limits.MaxBody = 5000;
  struct Case {
    std::string url;
    TCheckFailure failure;
    std::string reason;
  };
  const Case cases[] = {
      {Url("/status/404?body=gone"), TCheckFailure::kHttpStatus, "la pagina ha risposto 404"},
      {Url("/hang"), TCheckFailure::kTimeout, "nessuna risposta entro il tempo limite"},
      {Url("/stall/3000"), TCheckFailure::kTimeout, "nessuna risposta entro il tempo limite"},
      {Url("/drop/1000"), TCheckFailure::kDropped, "connessione interrotta prima della fine della pagina"},
      {Url("/bytes/5001"), TCheckFailure::kTooLarge, "pagina oltre 5000 byte"},
      {"http://127.0.0.1:1/", TCheckFailure::kRefused, "connessione rifiutata"},
      // A label of 64 letters: the resolver refuses the name without asking anyone.
      {"http://" + std::string(64, 'n') + ".invalid/", TCheckFailure::kHostUnknown,
       "nome dell'host sconosciuto"},
      {"htp://127.0.0.1/", TCheckFailure::kBadAddress,
       "indirizzo non valido: si controllano solo indirizzi http, https e ftp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string body;
    FetchAnswer answer;
    EXPECT_FALSE(FetchPage(nullptr, c.url, body, nullptr, limits, &answer));
    const TCheckResult result = CheckResultOf(answer.Failure);
    EXPECT_EQ(result.Failure, c.failure) << answer.Failure.Message();
    EXPECT_EQ(ReasonText(result.Failure, result.Code, result.Detail), c.reason);
    EXPECT_EQ(answer.Failure.Subject, c.url);
    EXPECT_FALSE(answer.Failure.SystemText.empty());
  }
  // The codes WinInet gives for what the tests cannot make here.
  const std::pair<DWORD, platform::TFailure> codes[] = {
      {ERROR_INTERNET_NAME_NOT_RESOLVED, platform::TFailure::kHostUnknown},
      {ERROR_INTERNET_CANNOT_CONNECT, platform::TFailure::kRefused},
      {ERROR_INTERNET_TIMEOUT, platform::TFailure::kTimeout},
      {ERROR_INTERNET_INVALID_CA, platform::TFailure::kCertificate},
      {ERROR_INTERNET_SEC_CERT_DATE_INVALID, platform::TFailure::kCertificate},
      {ERROR_INTERNET_SEC_CERT_CN_INVALID, platform::TFailure::kCertificate},
      {ERROR_INTERNET_CONNECTION_RESET, platform::TFailure::kDropped},
      {ERROR_INTERNET_UNRECOGNIZED_SCHEME, platform::TFailure::kBadAddress},
      {ERROR_INTERNET_EXTENDED_ERROR, platform::TFailure::kNetwork},
  };
  for (const auto& [code, kind] : codes) EXPECT_EQ(platform::WinInetFailureKind(code), kind) << code;
}

// A host that answers No to every prompt and runs its posted calls on the poster's thread.
class TQuietHost : public TRunHost {
 public:
  void PostToWindowThread(std::function<void()> fn) override { fn(); }
  void StopCheckTimer() override {}
  void StartCheckTimer() override {}
  platform::TAnswer AskUser(const std::string&, const std::string&, platform::TAskKind,
                            platform::CancelToken&) override {
    return platform::TAnswer::No;
  }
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
  for (const TPageEntry& entry : store.PageList()) {
    SCOPED_TRACE(entry.Address);
    std::string bytes;
    ASSERT_TRUE(FetchPage(nullptr, entry.Address, bytes));
    std::vector<std::string> expected, saved;
    html::PageToLines(bytes, expected);
    ASSERT_TRUE(ReadSnapshotFile(store.SnapshotFile(entry.Key), saved));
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
