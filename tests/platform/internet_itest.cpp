// The internet service's read contract against the test web server: bytes in order in pieces
// no larger than asked, 0 at the end and again after it, a failure distinct from the end and
// lasting, and addresses the service itself refuses to open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Ascii.h"
#include "platform/Cancel.h"
#include "platform/Internet.h"
#include "tools/testserver/TestServer.h"

using pv::platform::CancelToken;
using pv::platform::InternetLimits;
using pv::platform::InternetRequest;
using pv::platform::InternetSession;
using pv::testserver::TestServer;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kFlags = pv::platform::kInternetReload | pv::platform::kInternetKeepConnection;

class InternetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
  }
  void SetUp() override {
    session_ = InternetSession::Open("pv-test");
    ASSERT_TRUE(session_);
  }
  std::unique_ptr<InternetRequest> Open(const std::string& url, CancelToken* cancel = nullptr) {
    return InternetRequest::Open(*session_, url, kFlags, limits_, cancel);
  }
  // Reads pieces of at most `size` bytes until a read returns 0 or fails; returns that last
  // result and appends the bytes to `body`.
  static std::ptrdiff_t ReadAll(InternetRequest& request, std::string& body, std::size_t size) {
    std::string buffer(size, '\0');
    for (;;) {
      std::ptrdiff_t got = request.Read(buffer.data(), size);
      if (got <= 0) return got;
      EXPECT_LE(static_cast<std::size_t>(got), size);
      body.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }

  TestServer server_;
  std::unique_ptr<InternetSession> session_;
  InternetLimits limits_{10s, 1s, 60s};
};

TEST_F(InternetTest, ReadsInOrderInPiecesNoLargerThanAsked) {
  for (std::size_t size : {1u, 7u, 2048u, 100000u}) {
    auto request = Open(server_.Url("/chunked/5000?chunk=333"));
    ASSERT_TRUE(request) << size;
    std::string body;
    EXPECT_EQ(ReadAll(*request, body, size), 0) << size;
    EXPECT_EQ(body, TestServer::Pattern(5000)) << size;
    char byte;
    EXPECT_EQ(request->Read(&byte, 1), 0) << "the end stays the end";
  }
}

TEST_F(InternetTest, AFailureIsNotTheEndAndLasts) {
  auto request = Open(server_.Url("/drop/3000"));
  ASSERT_TRUE(request);
  std::string body;
  EXPECT_EQ(ReadAll(*request, body, 2048), InternetRequest::kReadFailed);
  EXPECT_EQ(body, TestServer::Pattern(3000));
  char byte;
  EXPECT_EQ(request->Read(&byte, 1), InternetRequest::kReadFailed);
}

TEST_F(InternetTest, AnswerWithoutBodyOpensAndEnds) {
  auto request = Open(server_.Url("/status/204"));
  ASSERT_TRUE(request);
  char byte;
  EXPECT_EQ(request->Read(&byte, 1), 0);
}

TEST_F(InternetTest, RefusesAddressesItDoesNotFetch) {
  // The service does not guess a scheme, nor fetch other schemes, on its own.
  for (std::string url : {std::string("127.0.0.1:") + std::to_string(server_.Port()) + "/bytes/3",
                          std::string("file:///etc/hostname"), std::string("gopher://127.0.0.1/"),
                          std::string(""), server_.Url("/bytes/3") + std::string(1, '\0') + "x"})
    EXPECT_FALSE(Open(url)) << url;
}

TEST_F(InternetTest, CancelEndsReadsThatFollow) {
  CancelToken cancel;
  auto request = Open(server_.Url("/endless"), &cancel);
  ASSERT_TRUE(request);
  char buffer[2048];
  EXPECT_GT(request->Read(buffer, sizeof buffer), 0);
  cancel.Cancel();
  EXPECT_EQ(request->Read(buffer, sizeof buffer), InternetRequest::kReadFailed);
  EXPECT_EQ(request->Read(buffer, sizeof buffer), InternetRequest::kReadFailed);
}

TEST_F(InternetTest, CancelAfterTheEndLeavesTheEnd) {
  CancelToken cancel;
  auto request = Open(server_.Url("/bytes/3000"), &cancel);
  ASSERT_TRUE(request);
  std::string body;
  EXPECT_EQ(ReadAll(*request, body, 2048), 0);
  EXPECT_EQ(body, TestServer::Pattern(3000));
  cancel.Cancel();
  char byte;
  EXPECT_EQ(request->Read(&byte, 1), 0);
}

// A low-speed deadline under a second still holds: a silent server ends the request in about a
// second (libcurl counts whole seconds), long before the total deadline.
TEST_F(InternetTest, ALowSpeedDeadlineUnderASecondHolds) {
  limits_ = {10s, 500ms, 8s};
  const auto start = std::chrono::steady_clock::now();
  auto request = Open(server_.Url("/hang"));
  EXPECT_FALSE(request);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 4s) << "the deadline was taken as none";
}

// No cookie is kept: a session that was set one sends none with its next request.
TEST_F(InternetTest, CookiesAreNeverSent) {
  for (const char* path : {"/cookie", "/headers"}) {
    auto request = Open(server_.Url(path));
    ASSERT_TRUE(request) << path;
    std::string body;
    EXPECT_EQ(ReadAll(*request, body, 2048), 0) << path;
  }
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& [name, value] : requests[1].Headers)
    EXPECT_FALSE(pv::platform::EqualsIgnoringAsciiCase(name, "cookie")) << name << ": " << value;
}

}  // namespace
