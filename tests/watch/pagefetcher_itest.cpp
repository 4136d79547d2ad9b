// FetchPage against the test web server on 127.0.0.1: what lands in the stream, and whether it
// is reported whole, for good answers, error answers, refused addresses, broken transfers,
// deadlines, the size cap and cancellation. Deadlines are shortened through FetchLimits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Cancel.h"
#include "platform/Internet.h"
#include "tests/support/Compressed.h"
#include "tests/support/Corpus.h"
#include "tools/testserver/TestServer.h"
#include "watch/PageFetcher.h"

using pv::platform::CancelToken;
using pv::platform::InternetSession;
using pv::testserver::TestServer;
using pv::watch::FetchAnswer;
using pv::watch::FetchLimits;
using pv::watch::FetchPage;
using namespace std::chrono_literals;

namespace {

const std::string kNotFoundBody =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n";

FetchLimits Short() {
  FetchLimits limits;
  limits.ConnectTimeout = 10s;
  limits.LowSpeedTime = 1s;
  limits.TotalTimeout = 60s;
  return limits;
}

using pv::testsupport::Brotli;
std::string Deflate(const std::string& data, int windowBits, std::size_t copies = 1) {
  return pv::testsupport::Deflated(data, windowBits, copies);
}

// A real page from the corpus when the build has one, else 300 KB of the server's pattern.
std::string PageToCompress() {
  const std::filesystem::path corpus = pv::testsupport::CorpusDir();
  if (corpus.empty()) return TestServer::Pattern(300000);
  std::ifstream in(corpus / "01-theguardian-com.html", std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// The process's peak resident memory in KiB since ResetPeakMemory.
long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

long ResidentMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A TCP socket bound to an ephemeral port of 127.0.0.1, listening with `backlog` unless that is
// negative: bound but not listening, connecting to it is refused; either way no other program
// can take the port while the test runs. With a full queue the kernel drops further
// connection requests, so a connect waits as for a host that does not answer.
class LocalPort {
 public:
  LocalPort(int backlog, int fillers) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr_.sin_family = AF_INET;
    addr_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr_;
    auto* addr = reinterpret_cast<sockaddr*>(&addr_);
    if (fd_ < 0 || ::bind(fd_, addr, sizeof addr_) != 0 || (backlog >= 0 && ::listen(fd_, backlog) != 0) ||
        ::getsockname(fd_, addr, &len) != 0)
      return;
    port_ = ntohs(addr_.sin_port);
    for (int i = 0; i < fillers; ++i) {
      fillers_.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(fillers_.back(), addr, sizeof addr_);
    }
  }
  ~LocalPort() {
    for (int filler : fillers_)
      if (filler >= 0) ::close(filler);
    if (fd_ >= 0) ::close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  sockaddr_in addr_{};
  std::vector<int> fillers_;
};

class FetchPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A proxy from the environment must not stand between the test and its own server.
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    server_ = new TestServer();
    server_->SetPage("/gzip-damaged", std::string("\x1f\x8b\x08\x00 not really gzip \x00\xff", 23), 200,
                     "text/html", "Content-Encoding: gzip\r\n");
    server_->SetPage("/with%20space", "spaced");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // "{base}" stands for the server's address, "{refused}" for one that refuses connections.
  static std::string Expand(std::string address) {
    auto replace = [&](const std::string& key, const std::string& value) {
      for (std::size_t at; (at = address.find(key)) != std::string::npos;)
        address.replace(at, key.size(), value);
    };
    replace("{base}", server_->Url(""));
    replace("{port}", std::to_string(server_->Port()));
    replace("{refused}", "http://127.0.0.1:" + std::to_string(refusing_.Port()));
    return address;
  }

  static TestServer* server_;
  static LocalPort refusing_;
};

TestServer* FetchPageTest::server_ = nullptr;
LocalPort FetchPageTest::refusing_(-1, 0);

struct TFetchCase {
  const char* Address;
  std::string Body;
  bool Whole;
};

class FetchPageCases : public FetchPageTest, public ::testing::WithParamInterface<TFetchCase> {};

TEST_P(FetchPageCases, LeavesTheBodyAndSaysWhetherItIsWhole) {
  const TFetchCase& c = GetParam();
  std::string address = Expand(c.Address);
  std::string stream;
  EXPECT_EQ(FetchPage(nullptr, address, stream, nullptr, Short()), c.Whole) << address;
  EXPECT_EQ(stream.size(), c.Body.size()) << address;
  EXPECT_TRUE(stream == c.Body) << address;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FetchPageCases,
    ::testing::Values(
        // Bodies as the server sent them.
        TFetchCase{"{base}/bytes/5000", TestServer::Pattern(5000), true},
        TFetchCase{"{base}/bytes/2048", TestServer::Pattern(2048), true},
        TFetchCase{"{base}/bytes/2049", TestServer::Pattern(2049), true},
        TFetchCase{"{base}/bytes/0", "", true}, TFetchCase{"{base}/status/204", "", true},
        TFetchCase{"{base}/status/399?body=odd", "odd", true},
        // An HTTP error's body is not the page: not read, not whole.
        TFetchCase{"{base}/status/404", "", false}, TFetchCase{"{base}/status/400?body=bad", "", false},
        TFetchCase{"{base}/status/500?body=broken", "", false},
        TFetchCase{"{base}/redirect/2?to={base}/status/503", "", false},
        // A redirect without a Location leads nowhere: its body is not the page either.
        TFetchCase{"{base}/status/301?body=moved", "", false},
        TFetchCase{"{base}/status/302?body=moved", "", false},
        TFetchCase{"{base}/status/303?body=moved", "", false},
        TFetchCase{"{base}/status/307?body=moved", "", false},
        TFetchCase{"{base}/status/308?body=moved", "", false},
        TFetchCase{"{base}/redirect/1?to={base}/status/301", "", false},
        TFetchCase{"{base}/chunked/10000?chunk=777", TestServer::Pattern(10000), true},
        // A compressed body that does not decode is a failed transfer.
        TFetchCase{"{base}/gzip-damaged", "", false}, TFetchCase{"{base}/agent", "SessionName", true},
        TFetchCase{"{base}/with space", "spaced", true},
        // Schemes in any letter case.
        TFetchCase{"HtTp://127.0.0.1:{port}/bytes/10", TestServer::Pattern(10), true},
        // Redirects: followed up to 10 times, only to http, https and ftp.
        TFetchCase{"{base}/redirect/3", "end of redirect chain\n", true},
        TFetchCase{"{base}/redirect/10", "end of redirect chain\n", true},
        TFetchCase{"{base}/redirect/11", "", false},
        TFetchCase{"{base}/redirect/2?to={base}/bytes/3000", TestServer::Pattern(3000), true},
        TFetchCase{"{base}/redirect/2?to=file:///etc/hostname", "", false},
        TFetchCase{"{base}/redirect/0?to=FILE:///etc/passwd", "", false},
        TFetchCase{"{base}/redirect/0?to=dict://127.0.0.1:{port}/", "", false},
        TFetchCase{"{base}/redirect/0?to=javascript:alert(1)", "", false},
        // Broken transfers keep what arrived and are not whole.
        TFetchCase{"{base}/drop/5000", TestServer::Pattern(5000), false},
        TFetchCase{"{base}/drop/0", "", false}, TFetchCase{"{base}/hang", "", false},
        // Addresses that are not fetched or cannot be opened.
        TFetchCase{"", "", false}, TFetchCase{"127.0.0.1:{port}/bytes/10", "", false},
        TFetchCase{"www.example.com", "", false}, TFetchCase{"file:///etc/hostname", "", false},
        TFetchCase{"FILE:///etc/hostname", "", false}, TFetchCase{"javascript:alert(1)", "", false},
        TFetchCase{"http://", "", false}, TFetchCase{"http://127.0.0.1:{port}/bytes/10\n", "", false},
        TFetchCase{"{refused}/bytes/10", "", false},
        TFetchCase{"http://pagevigil-test.invalid/", "", false}));

TEST_F(FetchPageTest, AppendsToWhatTheStreamHolds) {
  std::string stream = "before|";
  EXPECT_TRUE(FetchPage(nullptr, server_->Url("/bytes/3000"), stream, nullptr, Short()));
  EXPECT_EQ(stream, "before|" + TestServer::Pattern(3000));
  EXPECT_FALSE(FetchPage(nullptr, server_->Url("/drop/20"), stream, nullptr, Short()));
  EXPECT_EQ(stream, "before|" + TestServer::Pattern(3000) + TestServer::Pattern(20));
}

// A space is sent as %20 wherever it stands; in the query a "+" would be a plus sign to many
// servers.
TEST_F(FetchPageTest, SpacesAreSentPercentEncoded) {
  std::string stream;
  EXPECT_TRUE(FetchPage(nullptr, server_->Url("/with space?q=a b&r=c+d"), stream, nullptr, Short()));
  EXPECT_EQ(stream, "spaced");
  const auto requests = server_->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().Target, "/with%20space?q=a%20b&r=c+d");
}

TEST_F(FetchPageTest, AGivenSessionSendsItsAgentEveryTime) {
  auto session = InternetSession::Open("Other/1.0");
  ASSERT_TRUE(session);
  for (int i = 0; i < 2; ++i) {
    std::string stream;
    EXPECT_TRUE(FetchPage(session.get(), server_->Url("/agent"), stream, nullptr, Short()));
    EXPECT_EQ(stream, "Other/1.0");
  }
}

// One session's pages from one server go over one connection, also after a transfer that a
// deadline cut, which leaves no connection behind for the next one; each call without a
// session opens its own.
TEST_F(FetchPageTest, ASessionKeepsItsConnectionForTheNextPage) {
  auto session = InternetSession::Open("Other/1.0");
  ASSERT_TRUE(session);
  const std::size_t before = server_->Connections();
  for (int i = 0; i < 3; ++i) {
    std::string stream;
    EXPECT_TRUE(FetchPage(session.get(), server_->Url("/agent"), stream, nullptr, Short()));
    EXPECT_EQ(stream, "Other/1.0");
  }
  EXPECT_EQ(server_->Connections() - before, 1u);

  FetchLimits cut = Short();
  cut.TotalTimeout = 300ms;
  std::string stalled;
  EXPECT_FALSE(FetchPage(session.get(), server_->Url("/stall/3000"), stalled, nullptr, cut));
  std::string stream;
  EXPECT_TRUE(FetchPage(session.get(), server_->Url("/agent"), stream, nullptr, Short()));
  EXPECT_EQ(stream, "Other/1.0");
  EXPECT_EQ(server_->Connections() - before, 2u);

  for (int i = 0; i < 2; ++i) {
    std::string own;
    EXPECT_TRUE(FetchPage(nullptr, server_->Url("/agent"), own, nullptr, Short()));
  }
  EXPECT_EQ(server_->Connections() - before, 4u);
}

// The cap counts the bytes this call appends: a body that ends exactly at it is whole, a
// longer one is cut there. The stream never reserves more room than the cap allows.
struct TCapCase {
  const char* Path;
  std::size_t Cap;
  std::size_t Kept;
  bool Whole;
};

class FetchPageCap : public FetchPageTest, public ::testing::WithParamInterface<TCapCase> {};

TEST_P(FetchPageCap, StopsAtTheCap) {
  const TCapCase& c = GetParam();
  FetchLimits limits = Short();
  limits.MaxBody = c.Cap;
  std::string stream = "x";
  EXPECT_EQ(FetchPage(nullptr, server_->Url(c.Path), stream, nullptr, limits), c.Whole) << c.Path;
  EXPECT_TRUE(stream == std::string("x").append(TestServer::Pattern(c.Kept)))
      << c.Path << " kept " << stream.size() - 1;
  EXPECT_LE(stream.capacity(), std::max<std::size_t>(1 + c.Cap, 30)) << c.Path;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, FetchPageCap,
    ::testing::Values(TCapCase{"/bytes/100000", 100000, 100000, true},
                      TCapCase{"/bytes/100001", 100000, 100000, false},
                      TCapCase{"/chunked/4096?chunk=4096", 4096, 4096, true},
                      TCapCase{"/bytes/5000", 1, 1, false}, TCapCase{"/endless", 100000, 100000, false},
                      TCapCase{"/endless", 3 * 1024 * 1024 + 7, 3 * 1024 * 1024 + 7, false}));

TEST_F(FetchPageTest, TheDefaultCapIs64MiB) {
  constexpr std::size_t k64MiB = std::size_t{64} * 1024 * 1024;
  for (auto [size, whole] : {std::pair{k64MiB, true}, std::pair{k64MiB + 1, false}}) {
    std::string stream;
    EXPECT_EQ(FetchPage(nullptr, server_->Url("/bytes/" + std::to_string(size)), stream), whole) << size;
    ASSERT_EQ(stream.size(), k64MiB);
    EXPECT_EQ(stream.capacity(), k64MiB);
    EXPECT_EQ(stream.compare(k64MiB - 18, 18, TestServer::Pattern(18, k64MiB - 18)), 0);
  }
}

// Some servers compress even unasked: the body is read decoded, whatever the encoding.
TEST_F(FetchPageTest, CompressedBodiesAreDecoded) {
  const std::string page = PageToCompress();
  ASSERT_FALSE(page.empty());
  struct TEncoding {
    const char* Name;
    std::string Body;
  };
  const TEncoding encodings[] = {
      {"gzip", Deflate(page, 31)}, {"deflate", Deflate(page, 15)}, {"br", Brotli(page)}};
  for (const TEncoding& e : encodings) {
    server_->SetPage("/compressed", e.Body, 200, "text/html",
                     std::string("Content-Encoding: ") + e.Name + "\r\n");
    std::string stream;
    EXPECT_TRUE(FetchPage(nullptr, server_->Url("/compressed"), stream, nullptr, Short())) << e.Name;
    EXPECT_EQ(stream.size(), page.size()) << e.Name;
    EXPECT_TRUE(stream == page) << e.Name;
  }
  server_->RemovePage("/compressed");
  // The request said which encodings the client takes.
  const auto requests = server_->Requests();
  ASSERT_FALSE(requests.empty());
  std::string accepted;
  for (const auto& [name, value] : requests.back().Headers)
    if (name == "Accept-Encoding" || name == "accept-encoding") accepted = value;
  EXPECT_NE(accepted.find("gzip"), std::string::npos) << accepted;
}

// A compressed body counts as whole only when its decoder reached the end of the compressed
// stream, in every framing: with a Content-Length that matches the bytes sent, with the
// connection closed after them, chunked. Cut short, it decodes to a part of the page.
TEST_F(FetchPageTest, ACompressedBodyCutShortIsNotWhole) {
  constexpr std::size_t kSize = 50000;
  for (const char* coding : {"gzip", "deflate", "rawdeflate"}) {
    for (const char* shape : {"length", "close", "chunked"}) {
      // Whole; without the last byte of the trailer; without the whole trailer; half of it.
      for (const char* cut : {"0", "1", "8", "2000"}) {
        const std::string path = std::string("/compressed/") + coding + "/" + std::to_string(kSize) +
                                 "?shape=" + shape + "&cut=" + cut;
        const bool whole = std::string(cut) == "0";
        // Bare deflate data has no trailer: without its last byte its final block is cut.
        std::string stream;
        EXPECT_EQ(FetchPage(nullptr, server_->Url(path), stream, nullptr, Short()), whole) << path;
        EXPECT_TRUE(whole ? stream == TestServer::Pattern(kSize)
                          : stream == TestServer::Pattern(stream.size()))
            << path << " gave " << stream.size() << " bytes";
      }
    }
  }
}

// Damage other than a cut, and codings, as the decoder meets them.
TEST_F(FetchPageTest, CompressedBodiesThatAreNotThePage) {
  const std::string page = TestServer::Pattern(30000);
  std::string badCrc = Deflate(page, 31);
  badCrc[badCrc.size() - 6] ^= 1;
  const std::string cutBrotli = Brotli(page).substr(0, Brotli(page).size() - 3);
  struct TCase {
    const char* What;
    std::string Body;
    const char* Encoding;
    bool Whole;
  };
  const TCase cases[] = {
      {"gzip", Deflate(page, 31), "gzip", true},
      {"a bad CRC", badCrc, "gzip", false},
      {"bytes after the end", Deflate(page, 31) + "trailing", "gzip", false},
      {"bytes after the end of nothing", Deflate("", 31) + "trailing", "gzip", false},
      {"brotli", Brotli(page), "br", true},
      {"brotli cut short", cutBrotli, "br", false},
      {"two compressions", Deflate(page, 31), "gzip, br", false},
      {"a coding not decoded", Deflate(page, 31), "compress", false},
      {"identity", page, "identity", true},
      {"an empty body", "", "gzip", true},
  };
  for (const TCase& c : cases) {
    server_->SetPage("/coded", c.Body, 200, "text/html",
                     std::string("Content-Encoding: ") + c.Encoding + "\r\n");
    std::string stream;
    EXPECT_EQ(FetchPage(nullptr, server_->Url("/coded"), stream, nullptr, Short()), c.Whole) << c.What;
    EXPECT_TRUE(c.Whole ? stream == (c.Body.empty() ? "" : page) : stream == page.substr(0, stream.size()))
        << c.What << " gave " << stream.size() << " bytes";
  }
  server_->RemovePage("/coded");
  // A redirect's coding is its own, not that of the answer it leads to.
  server_->SetPage("/coded-redirect", Deflate("moved", 31), 302, "text/html",
                   "Location: /bytes/100\r\nContent-Encoding: gzip\r\n");
  std::string stream;
  EXPECT_TRUE(FetchPage(nullptr, server_->Url("/coded-redirect"), stream, nullptr, Short()));
  EXPECT_EQ(stream, TestServer::Pattern(100));
  server_->RemovePage("/coded-redirect");
}

// The cap counts decoded bytes: a small compressed body does not expand past it, and the
// decoded bytes never sit in memory beyond it.
TEST_F(FetchPageTest, CompressionBombStopsAtTheCap) {
  const std::string zeros(std::size_t{1} << 20, '\0');
  {
    server_->SetPage("/bomb", Deflate(zeros, 31, 8), 200, "text/html", "Content-Encoding: gzip\r\n");
    FetchLimits limits = Short();
    limits.MaxBody = 1000000;
    std::string stream;
    EXPECT_FALSE(FetchPage(nullptr, server_->Url("/bomb"), stream, nullptr, limits));
    EXPECT_EQ(stream.size(), limits.MaxBody);
    EXPECT_EQ(stream.find_first_not_of('\0'), std::string::npos);
  }
  {
    // 256 MiB of zeros in about 256 KB, against the default cap of 64 MiB.
    server_->SetPage("/bomb", Deflate(zeros, 31, 256), 200, "text/html", "Content-Encoding: gzip\r\n");
    ASSERT_TRUE(ResetPeakMemory());
    const long before = ResidentMemoryKiB();
    std::string stream;
    EXPECT_FALSE(FetchPage(nullptr, server_->Url("/bomb"), stream, nullptr, Short()));
    const long grown = PeakMemoryKiB() - before;
    EXPECT_EQ(stream.size(), std::size_t{64} * 1024 * 1024);
    // The stream itself is 64 MiB; a little more for curl's buffers, not the 256 MiB body.
    // AddressSanitizer keeps the stream's freed smaller buffers resident a while.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kAllowedKiB = 400 * 1024;
#else
    constexpr long kAllowedKiB = 100 * 1024;
#endif
    EXPECT_LT(grown, kAllowedKiB) << "KiB";
    std::printf("[ measured ] 256 MiB compression bomb: peak memory grew by %ld KiB\n", grown);
  }
  server_->RemovePage("/bomb");
}

TEST_F(FetchPageTest, TellsTheStatusAndTypeOfTheAnswer) {
  server_->SetPage("/typed", "<p>x</p>", 200, "text/html; charset=windows-1251");
  struct TCase {
    std::string Path;
    int Status;
    const char* ContentType;
  };
  const TCase cases[] = {
      {"/typed", 200, "text/html; charset=windows-1251"},
      {"/status/404", 404, "text/html"},
      {"/redirect/1?to=" + server_->Url("/status/503?body=x"), 503, "text/plain"},
      {"/redirect/1?to=" + server_->Url("/typed"), 200, "text/html; charset=windows-1251"}};
  for (const TCase& c : cases) {
    FetchAnswer answer;
    std::string stream;
    FetchPage(nullptr, server_->Url(c.Path), stream, nullptr, Short(), &answer);
    EXPECT_EQ(answer.Status, c.Status) << c.Path;
    EXPECT_EQ(answer.ContentType, c.ContentType) << c.Path;
  }
  server_->RemovePage("/typed");
}

// Each deadline alone ends a transfer that stopped moving; what arrived stays.
TEST_F(FetchPageTest, DeadlinesEndAStalledTransfer) {
  struct TDeadline {
    const char* Name;
    FetchLimits Limits;
  };
  FetchLimits lowSpeed = Short();
  FetchLimits total = Short();
  total.LowSpeedTime = 300s;
  total.TotalTimeout = 1500ms;
  for (const TDeadline& d : {TDeadline{"low speed", lowSpeed}, TDeadline{"total", total}}) {
    std::string stream;
    FetchAnswer answer;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FetchPage(nullptr, server_->Url("/stall/3000"), stream, nullptr, d.Limits, &answer))
        << d.Name;
    double seconds = SecondsSince(start);
    EXPECT_LT(seconds, 30.0) << d.Name;
    EXPECT_EQ(stream, TestServer::Pattern(3000)) << d.Name;
    EXPECT_TRUE(answer.TimedOut) << d.Name;
    std::printf("[ measured ] %s deadline: stalled download ended after %.2f s\n", d.Name, seconds);
  }
}

// Only a deadline counts as no answer in time: not a refusal, a drop or an error answer.
TEST_F(FetchPageTest, TellsWhetherADeadlineEndedTheDownload) {
  for (const auto& [address, timedOut] :
       {std::pair{Expand("{base}/hang"), true}, std::pair{Expand("{refused}/x"), false},
        std::pair{Expand("{base}/drop/100"), false}, std::pair{Expand("{base}/status/503"), false},
        std::pair{Expand("{base}/bytes/10"), false}}) {
    std::string stream;
    FetchAnswer answer;
    FetchPage(nullptr, address, stream, nullptr, Short(), &answer);
    EXPECT_EQ(answer.TimedOut, timedOut) << address;
  }
}

TEST_F(FetchPageTest, ConnectDeadlineEndsAnUnansweredConnect) {
  LocalPort listener(0, 3);
  ASSERT_GT(listener.Port(), 0);
  FetchLimits limits = Short();
  limits.ConnectTimeout = 1s;
  limits.LowSpeedTime = 300s;
  limits.TotalTimeout = 300s;
  std::string stream;
  FetchAnswer answer;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FetchPage(nullptr, "http://127.0.0.1:" + std::to_string(listener.Port()) + "/", stream,
                         nullptr, limits, &answer));
  double seconds = SecondsSince(start);
  EXPECT_EQ(stream, "");
  EXPECT_TRUE(answer.TimedOut);
  EXPECT_LT(seconds, 30.0);
  std::printf("[ measured ] connect deadline: unanswered connect ended after %.2f s\n", seconds);
}

// A cancel request from another thread ends the download while it waits for the head or for
// body bytes; the other deadlines are far away.
TEST_F(FetchPageTest, CancelFromAnotherThreadReturnsPromptly) {
  FetchLimits slow = Short();
  slow.LowSpeedTime = 300s;
  slow.TotalTimeout = 300s;
  for (const char* path : {"/hang", "/stall/3000"}) {
    CancelToken cancel;
    std::string stream;
    std::size_t before = server_->RequestCount();
    auto result = std::async(std::launch::async,
                             [&] { return FetchPage(nullptr, server_->Url(path), stream, &cancel, slow); });
    ASSERT_TRUE(server_->WaitForRequests(before + 1, 10'000ms)) << path;
    std::this_thread::sleep_for(300ms);  // well into the wait
    auto start = std::chrono::steady_clock::now();
    cancel.Cancel();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << path;
    double seconds = SecondsSince(start);
    EXPECT_FALSE(result.get()) << path;
    EXPECT_LT(seconds, 5.0) << path;
    EXPECT_LE(stream.size(), 3000u);
    EXPECT_EQ(stream, TestServer::Pattern(stream.size())) << path;
    std::printf("[ measured ] cancel during %s returned after %.1f ms\n", path, seconds * 1000);
  }
}

TEST_F(FetchPageTest, ARaisedTokenFetchesNothing) {
  CancelToken cancel;
  cancel.Cancel();
  std::size_t before = server_->RequestCount();
  std::string stream;
  EXPECT_FALSE(FetchPage(nullptr, server_->Url("/bytes/10"), stream, &cancel, Short()));
  EXPECT_EQ(stream, "");
  // A request that reached the server would have been recorded by now.
  EXPECT_FALSE(server_->WaitForRequests(before + 1, 200ms));
}

// Downloads to one host are counted by this name, so two spellings of one address must give
// the same name and two hosts never one.
TEST(UrlHost, TheHostNameWithoutUserInfoPortOrPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://Example.COM/a/b", "example.com"},
      {"https://user:pw@example.com:8443/x?y", "example.com"},
      {"http://example.com?q=a@b", "example.com"},
      {"http://example.com#top", "example.com"},
      {"ftp://127.0.0.2:21", "127.0.0.2"},
      {"http://[::1]:8080/", "[::1]"},
      {"http://user@[FE80::1]/", "[fe80::1]"},
      {"http://", ""},
      {"example.com/page", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(pv::watch::UrlHost(url), host) << url;
}

}  // namespace
