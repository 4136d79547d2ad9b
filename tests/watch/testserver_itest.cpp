// The test web server's addresses, seen through a raw socket client so that framing, headers
// and the way a connection ends are visible; and the pvtestserver program's start and stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/TempFiles.h"
#include "tools/testserver/TestServer.h"

namespace fs = std::filesystem;
using pv::testserver::TestServer;
using namespace std::chrono_literals;

namespace {

// One TCP connection to 127.0.0.1, or to another loopback address.
class RawClient {
 public:
  // A failed socket or connect does not throw. The outcome is kept in connected_, so a caller
  // checks Connected() or notices that Send fails.
  explicit RawClient(int port, const char* address = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The fd_ test comes first so that connect is not called on a descriptor that was never
    // opened.
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return connected_; }

  // Makes a single send call and treats a short write as failure. MSG_NOSIGNAL turns a write to a
  // closed connection into an error return; without it SIGPIPE could end the whole test process.
  bool Send(const std::string& data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // `headers` must hold complete lines, each ending in CR LF, because the last CR LF added here is
  // the blank line that ends the request. An empty string leaves the connection persistent, the
  // HTTP/1.1 default.
  bool Get(const std::string& target, const std::string& headers = "Connection: close\r\n") {
    return Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
  }

  // Appends what arrives to `received` until the peer closes (true), `limit` bytes arrived,
  // or nothing came for `quiet` (false for both).
  bool Read(std::string& received, std::chrono::milliseconds quiet = 5000ms,
            std::size_t limit = std::size_t(-1)) {
    // The limit counts what `received` held on entry and is checked only between receives, so the
    // result can pass it by up to one chunk less a byte.
    while (received.size() < limit) {
      pollfd p{fd_, POLLIN, 0};
      // The wait starts afresh for each receive: `quiet` bounds a gap between arrivals, not the
      // total time. A poll error also returns false.
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return false;
      char chunk[8192];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // An orderly close (0) and a receive error such as a reset (negative) both count as the peer
      // having ended the connection.
      if (n <= 0) return true;
      received.append(chunk, static_cast<std::size_t>(n));
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct TResponse {
  std::string StatusLine;
  std::string Head;  // header lines, each ending in CR LF
  std::string Body;  // raw, as sent
};

// Cuts a raw reply at the first CR LF and the first blank line. If either is missing, all three
// fields stay empty, so the callers' comparisons fail instead of reading a partial head.
TResponse Split(const std::string& raw) {
  TResponse r;
  std::size_t eol = raw.find("\r\n");
  std::size_t end = raw.find("\r\n\r\n");
  if (eol == std::string::npos || end == std::string::npos) return r;
  r.StatusLine = raw.substr(0, eol);
  // Keeps the CR LF of the last header, which HasHeader relies on. For "HTTP/1.1 200 OK", CR LF,
  // "A: b" and a blank line, eol is 15 and end is 21, so 6 bytes are taken from 17: "A: b" and its
  // CR LF.
  r.Head = raw.substr(eol + 2, end + 2 - (eol + 2));
  r.Body = raw.substr(end + 4);
  return r;
}

// Including the CR LF in the search makes the value match to its end: "Content-Length: 20" is not
// found in "Content-Length: 201".
bool HasHeader(const TResponse& r, const std::string& line) {
  return r.Head.find(line + "\r\n") != std::string::npos;
}

// Decodes chunked framing; `sizes` receives the chunk sizes. False on bad framing or no end.
bool Dechunk(const std::string& body, std::string& out, std::string* sizes = nullptr) {
  std::size_t pos = 0;
  for (;;) {
    std::size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) return false;
    std::size_t size = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
    if (sizes) *sizes += body.substr(pos, eol - pos) + " ";
    pos = eol + 2;
    // After the zero chunk exactly one CR LF must remain, so trailers or stray bytes make the
    // decoding fail.
    if (size == 0) return body.compare(pos, std::string::npos, "\r\n") == 0;
    // The length test must come first: it ensures that the data and its CR LF lie within the body
    // before compare and substr use those positions.
    if (pos + size + 2 > body.size() || body.compare(pos + size, 2, "\r\n") != 0) return false;
    out += body.substr(pos, size);
    pos += size + 2;
  }
}

// Sends one request on a fresh connection and reads until the server closes. The default header
// asks for that close; if the connection stayed open, Read would give up after its quiet time and
// the expectation would fail. Failures here do not stop the test, and the caller then gets
// whatever Split could make of the bytes.
TResponse Fetch(const TestServer& server, const std::string& target,
                const std::string& headers = "Connection: close\r\n") {
  RawClient client(server.Port());
  std::string raw;
  EXPECT_TRUE(client.Connected());
  EXPECT_TRUE(client.Get(target, headers));
  EXPECT_TRUE(client.Read(raw)) << target << " did not end";
  return Split(raw);
}

TEST(TestServerPattern, LinesOfNineBytesFromAnyOffset) {
  EXPECT_EQ(TestServer::Pattern(20), "L0000000\nL0000001\nL0");
  EXPECT_EQ(TestServer::Pattern(0), "");
  const std::string long_ = TestServer::Pattern(90'000);
  EXPECT_EQ(long_.substr(89'991), "L0009999\n");
  for (std::size_t offset : {1u, 8u, 9u, 12345u})
    EXPECT_EQ(TestServer::Pattern(40, offset), long_.substr(offset, 40)) << offset;
}

struct TFixedCase {
  const char* Target;
  const char* StatusLine;
  const char* Header;  // one header line that must be there
  std::string Body;
};

class TestServerFixed : public ::testing::TestWithParam<TFixedCase> {};

// Each case gets its own server, so no state carries over from one row to the next.
TEST_P(TestServerFixed, AnswersAsDocumented) {
  TestServer server;
  const TFixedCase& c = GetParam();
  TResponse r = Fetch(server, c.Target);
  EXPECT_EQ(r.StatusLine, c.StatusLine);
  EXPECT_TRUE(HasHeader(r, c.Header)) << r.Head;
  EXPECT_EQ(r.Body, c.Body);
}

// The rows also pin down decoding and encoding: "oops+it%21" becomes the 8 bytes "oops it!", a 204
// drops the requested body, and a redirect passes `to` on percent-encoded until step 0 sends it
// decoded as the Location.
INSTANTIATE_TEST_SUITE_P(
    Routes, TestServerFixed,
    ::testing::Values(
        TFixedCase{"/bytes/20", "HTTP/1.1 200 OK", "Content-Length: 20", "L0000000\nL0000001\nL0"},
        TFixedCase{"/bytes/0", "HTTP/1.1 200 OK", "Content-Length: 0", ""},
        TFixedCase{"/status/500?body=oops+it%21", "HTTP/1.1 500 Internal Server Error", "Content-Length: 8",
                   "oops it!"},
        TFixedCase{"/status/404", "HTTP/1.1 404 Not Found", "Content-Type: text/html",
                   "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n"},
        TFixedCase{"/status/204?body=ignored", "HTTP/1.1 204 No Content", "Connection: close", ""},
        TFixedCase{"/redirect/0", "HTTP/1.1 200 OK", "Content-Length: 22", "end of redirect chain\n"},
        TFixedCase{"/redirect/2?to=file:///etc/passwd", "HTTP/1.1 302 Found",
                   "Location: /redirect/1?to=file%3A%2F%2F%2Fetc%2Fpasswd",
                   "<html><body>moved</body></html>\n"},
        TFixedCase{"/redirect/0?to=file%3A%2F%2F%2Fetc%2Fpasswd", "HTTP/1.1 302 Found",
                   "Location: file:///etc/passwd", "<html><body>moved</body></html>\n"},
        TFixedCase{
            "/nowhere", "HTTP/1.1 404 Not Found", "Content-Type: text/html",
            "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n"}));

TEST(TestServer, ChunkedBodyInPiecesOfTheAskedSize) {
  TestServer server;
  TResponse r = Fetch(server, "/chunked/2500?chunk=1000");
  EXPECT_EQ(r.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(HasHeader(r, "Transfer-Encoding: chunked"));
  std::string body, sizes;
  ASSERT_TRUE(Dechunk(r.Body, body, &sizes)) << r.Body.substr(0, 100);
  // 2500 bytes in pieces of 1000 give 1000, 1000 and 500, in hexadecimal 3e8, 3e8 and 1f4, then
  // the closing 0.
  EXPECT_EQ(sizes, "3e8 3e8 1f4 0 ");
  EXPECT_EQ(body, TestServer::Pattern(2500));
}

TEST(TestServer, DropSendsTheFirstBytesThenCloses) {
  TestServer server;
  TResponse r = Fetch(server, "/drop/100", "");  // a keep-alive request: the server closes anyway
  // The head promises 201 bytes but only 100 arrive before the close, which is how a client sees a
  // truncated transfer.
  EXPECT_TRUE(HasHeader(r, "Content-Length: 201"));
  EXPECT_EQ(r.Body, TestServer::Pattern(100));
}

TEST(TestServer, StallAndHangKeepTheConnectionOpenWithoutSending) {
  TestServer server;
  // Both connections are open at once, so the server must handle the second while the first is
  // stalled.
  RawClient stall(server.Port());
  RawClient hang(server.Port());
  ASSERT_TRUE(stall.Get("/stall/50"));
  ASSERT_TRUE(hang.Get("/hang"));
  std::string raw;
  EXPECT_FALSE(stall.Read(raw, 500ms));  // quiet, not closed
  TResponse r = Split(raw);
  EXPECT_TRUE(HasHeader(r, "Content-Length: 1050"));
  EXPECT_EQ(r.Body, TestServer::Pattern(50));
  std::string none;
  // Unlike the stalled reply, this one does not send even a status line.
  EXPECT_FALSE(hang.Read(none, 300ms));
  EXPECT_EQ(none, "");

  // Stopping the server ends both connections.
  server.Stop();
  EXPECT_TRUE(stall.Read(raw, 5000ms));
  EXPECT_TRUE(hang.Read(none, 5000ms));
}

TEST(TestServer, EndlessBodyKeepsComing) {
  TestServer server;
  RawClient client(server.Port());
  ASSERT_TRUE(client.Get("/endless"));
  std::string raw;
  // False is also what Read returns after a quiet spell; the size check that follows shows that
  // the limit was what ended it.
  EXPECT_FALSE(client.Read(raw, 5000ms, 3 * 1024 * 1024));
  ASSERT_GE(raw.size(), 3u * 1024 * 1024);
  TResponse r = Split(raw);
  EXPECT_TRUE(HasHeader(r, "Transfer-Encoding: chunked"));
  // The first chunk is whole by now; its bytes are the start of the pattern.
  std::size_t eol = r.Body.find("\r\n");
  ASSERT_NE(eol, std::string::npos);
  std::size_t size = std::stoul(r.Body.substr(0, eol), nullptr, 16);
  ASSERT_GT(size, 0u);
  // The first chunk is picked apart by hand because Dechunk needs a closing zero chunk, which this
  // capture of an endless body does not have.
  EXPECT_EQ(r.Body.substr(eol + 2, size), TestServer::Pattern(size));
}

TEST(TestServer, EchoesAgentAndRecordsRequests) {
  TestServer server;
  TResponse r = Fetch(server, "/agent", "User-Agent: SessionName\r\nConnection: close\r\n");
  EXPECT_EQ(r.Body, "SessionName");
  // The default headers of Fetch contain no User-Agent, so there is nothing to echo.
  EXPECT_EQ(Fetch(server, "/agent").Body, "");
  r = Fetch(server, "/headers?x=1", "X-Probe: one two\r\nConnection: close\r\n");
  // The headers come back in the order sent, one per line, ending in LF instead of CR LF.
  EXPECT_EQ(r.Body, "Host: 127.0.0.1\nX-Probe: one two\nConnection: close\n");

  ASSERT_TRUE(server.WaitForRequests(3, 1000ms));
  // Waiting in vain for a fourth request shows that the three fetches were recorded once each.
  EXPECT_FALSE(server.WaitForRequests(4, 50ms));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].Method, "GET");
  EXPECT_EQ(requests[2].Target, "/headers?x=1");
  ASSERT_EQ(requests[2].Headers.size(), 3u);
  EXPECT_EQ(requests[2].Headers[1], (std::pair<std::string, std::string>{"X-Probe", "one two"}));
}

TEST(TestServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  TestServer server;
  RawClient client(server.Port());
  // Both requests are sent before anything is read. Only the second asks for a close, which lets
  // the Read below end after both replies.
  ASSERT_TRUE(client.Get("/bytes/3", "") && client.Get("/bytes/4", "Connection: close\r\n"));
  std::string raw;
  ASSERT_TRUE(client.Read(raw));
  TResponse first = Split(raw);
  EXPECT_TRUE(HasHeader(first, "Connection: keep-alive"));
  // An assertion, not an expectation, because substr(3) below throws if the body is shorter than 3
  // bytes.
  ASSERT_EQ(first.Body.substr(0, 3), "L00");
  // The first body is 3 bytes long, so whatever follows it in the stream is the second response.
  TResponse second = Split(first.Body.substr(3));
  EXPECT_EQ(second.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(second.Body, "L000");
}

class TestServerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "sub");
    Write("sub/page.html", "<p>one</p>");
    // This lands beside the root, inside the temporary directory. The file really exists, so a 404
    // for it cannot be explained by its absence.
    Write("../pv-testserver-outside.txt", "secret");
  }
  void Write(const std::string& rel, const std::string& text) {
    pv::testsupport::WriteFileBytes((root_ / rel).string(), text);
  }
  pv::testsupport::TTempDir tmp_{"pv-testserver"};  // holds the root and a file beside it
  // Must be declared after tmp_, whose path its initializer uses; members are initialized in
  // declaration order.
  fs::path root_ = fs::path(tmp_.Path()) / "root";
};

TEST_F(TestServerFiles, ServesTheFileAsItIsNow) {
  TestServer server(root_);
  TResponse r = Fetch(server, "/files/sub/page.html");
  EXPECT_EQ(r.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(HasHeader(r, "Content-Type: text/html"));
  EXPECT_EQ(r.Body, "<p>one</p>");
  // Rewriting the file while the server runs shows that the content is read per request and not
  // kept from the first one.
  Write("sub/page.html", "<p>two</p>");
  EXPECT_EQ(Fetch(server, "/files/sub/page.html").Body, "<p>two</p>");
  EXPECT_EQ(Fetch(server, "/files/sub%2Fpage.html").Body, "<p>two</p>");
}

// The raw client sends targets exactly as written, so the dot segments reach the server
// unresolved, both plain and as %2E%2E. The other targets are a directory, the root itself and a
// missing name.
TEST_F(TestServerFiles, RefusesWhatIsNotAFileBelowTheRoot) {
  TestServer server(root_);
  for (const char* target :
       {"/files/../pv-testserver-outside.txt", "/files/sub/../../pv-testserver-outside.txt",
        "/files/%2E%2E/pv-testserver-outside.txt", "/files/sub", "/files/", "/files/none.html"})
    EXPECT_EQ(Fetch(server, target).StatusLine, "HTTP/1.1 404 Not Found") << target;
  TestServer noRoot;
  EXPECT_EQ(Fetch(noRoot, "/files/sub/page.html").StatusLine, "HTTP/1.1 404 Not Found");
}

TEST(TestServer, ScriptedPageWinsAndCanBeRemoved) {
  TestServer server;
  server.SetPage("/bytes/5", "<b>mine</b>", 503, "text/html", "X-Extra: 1\r\n");
  // The page was set without a query, so this also checks that the query plays no part in the
  // lookup.
  TResponse r = Fetch(server, "/bytes/5?ignored=1");
  EXPECT_EQ(r.StatusLine, "HTTP/1.1 503 Service Unavailable");
  EXPECT_TRUE(HasHeader(r, "X-Extra: 1"));
  EXPECT_EQ(r.Body, "<b>mine</b>");
  server.RemovePage("/bytes/5");
  // With the page removed, the built-in /bytes route answers for the same path again.
  EXPECT_EQ(Fetch(server, "/bytes/5").Body, "L0000");
}

// One server on three loopback addresses: a delayed page holds its requests open, and the
// open requests are counted in all and per host name.
TEST(TestServer, SeveralAddressesDelayedPagesAndOpenRequestCounts) {
  EXPECT_THROW(TestServer({}, 0, {"10.0.0.1"}), std::system_error);
  TestServer server({}, 0, {"127.0.0.2", "127.0.0.3"});
  EXPECT_EQ(server.UrlAt("127.0.0.3", "/x"), "http://127.0.0.3:" + std::to_string(server.Port()) + "/x");
  server.SetPage("/slow", "slow body");
  server.SetDelay("/slow", 400ms);
  const char* hosts[] = {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.1"};
  std::vector<std::unique_ptr<RawClient>> clients;
  const auto start = std::chrono::steady_clock::now();
  for (const char* host : hosts) {
    clients.push_back(std::make_unique<RawClient>(server.Port(), host));
    ASSERT_TRUE(clients.back()->Connected()) << host;
    ASSERT_TRUE(clients.back()->Send(std::string("GET /slow HTTP/1.1\r\nHost: ") + host + ":" +
                                     std::to_string(server.Port()) + "\r\nConnection: close\r\n\r\n"));
  }
  // Reading starts only after all the requests are sent. Reading each reply before sending the
  // next would keep the requests from overlapping, and the peak of 4 could not be reached.
  for (auto& client : clients) {
    std::string raw;
    ASSERT_TRUE(client->Read(raw));
    EXPECT_EQ(Split(raw).Body, "slow body");
  }
  // The bound sits 50 ms below the 400 ms delay to leave some slack in the timing.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 350ms);
  EXPECT_EQ(server.PeakOpenRequests(), 4u);
  EXPECT_EQ(server.PeakOpenRequests("127.0.0.2"), 2u);
  EXPECT_EQ(server.PeakOpenRequests("127.0.0.3"), 1u);
  EXPECT_EQ(server.PeakOpenRequests("127.0.0.4"), 0u);
  // Every answered request has been closed: the peaks start again from nothing.
  server.ResetPeaks();
  EXPECT_EQ(server.PeakOpenRequests(), 0u);
  EXPECT_EQ(server.PeakOpenRequests("127.0.0.2"), 0u);
}

// The program, started as scripts start it.
class TestServerProgram : public ::testing::Test {
 protected:
  // Starts pvtestserver with a pipe as standard input; returns the port it printed.
  int Start(const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the new program. The dup2 copies on 0 and
    // 1 do not inherit the flag and stay open across execv.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return -1;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
      // The pointers refer to strings in `args`, which outlive the execv call, and the list must
      // end in a null pointer. If execv fails, the child exits with 127, distinct from the 2 that
      // RejectsBadUsage expects.
      std::vector<char*> argv{const_cast<char*>(kProgram)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(kProgram, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent has just closed its copy of the output's write end, so a program that exits
    // without printing gives end of file and a quick -1, not the full wait.
    input_ = in[1];
    output_ = out[0];
    // The first line, read with a bound so that a silent program fails the test instead of
    // hanging it.
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd p{output_, POLLIN, 0};
      char c[64];
      // The 10 seconds apply to each read, and a timeout, an error and end of file all lead to -1.
      ssize_t n = ::poll(&p, 1, 10'000) == 1 ? ::read(output_, c, sizeof c) : -1;
      if (n <= 0) return -1;
      line.append(c, static_cast<std::size_t>(n));
    }
    int port = -1;
    if (std::sscanf(line.c_str(), "port %d", &port) != 1) return -1;
    return port;
  }
  // Waits (at most 10 s) for the program to exit; returns its exit status or -1.
  int Wait() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the process id may be reused, so it is forgotten here to keep Reset from
        // killing an unrelated process.
        pid_ = -1;
        // Death by a signal gives -1, so an expected 0 means that the program exited by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  void CloseInput() {
    ::close(input_);
    // Marks the pipe as closed so that Reset does not close the same descriptor number twice.
    input_ = -1;
  }
  // Ends a program still running and closes the pipes, ready for the next Start.
  void Reset() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    // The test for a positive id matters: kill with -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    input_ = -1;
    output_ = -1;
    pid_ = -1;
  }
  // Runs after a failed assertion too, so no program outlives its test.
  void TearDown() override { Reset(); }
  static constexpr const char* kProgram = PV_BINARY_DIR "/tools/pvtestserver/pvtestserver";
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

TEST_F(TestServerProgram, ServesTheRootAndStopsWhenInputCloses) {
  // The process id in the name keeps concurrent test runs out of each other's directory.
  fs::path root = fs::temp_directory_path() / ("pv-testserver-prog-" + std::to_string(getpid()));
  fs::create_directories(root);
  // The temporary stream is destroyed at the end of this statement, so the text is in the file
  // before the program starts.
  std::ofstream(root / "a.txt") << "alpha";
  int port = Start({"--root", root.string()});
  ASSERT_GT(port, 0);
  RawClient client(port);
  ASSERT_TRUE(client.Get("/files/a.txt"));
  std::string raw;
  EXPECT_TRUE(client.Read(raw));
  EXPECT_EQ(Split(raw).Body, "alpha");
  // Closes the only write end of the program's standard input; the end of file there is its cue to
  // stop.
  CloseInput();
  EXPECT_EQ(Wait(), 0);
  fs::remove_all(root);
}

TEST_F(TestServerProgram, StopsOnSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    int port = Start({});
    ASSERT_GT(port, 0);
    RawClient client(port);
    ASSERT_TRUE(client.Get("/stall/10"));  // an open connection must not keep it running
    ASSERT_EQ(::kill(pid_, signal), 0);
    EXPECT_EQ(Wait(), 0) << signal;
    // Start overwrites the descriptors and the process id, so the old ones must be released before
    // the next round.
    Reset();
  }
}

TEST_F(TestServerProgram, RejectsBadUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port", "x"}, std::vector<std::string>{"--bogus"},
        std::vector<std::string>{"--root", "/nonexistent/pv"}}) {
    // Usage errors must come before any port line; the -1 arises from output that ends without
    // one.
    EXPECT_EQ(Start(args), -1);
    EXPECT_EQ(Wait(), 2) << args[0];
    Reset();
  }
}

}  // namespace
