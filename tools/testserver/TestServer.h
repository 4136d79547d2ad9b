// A small HTTP/1.1 server on 127.0.0.1 for the tests, the benchmarks, scripts (pvtestserver)
// and the tour of plugdeck-host. It listens on a port of its own (an ephemeral one unless a
// port is given) and answers from its own threads until Stop() or destruction. It may listen
// on further loopback addresses (127.0.0.2 …), all on the same port, so that one server stands
// for several hosts.
//
// Addresses (Url(path) builds "http://127.0.0.1:<port>" + path, UrlAt(address, path) the same
// on another of its addresses):
//
//   /files/<rel>           the file <root>/<rel> (200, or 404 with an HTML body). Read at each
//                          request, so a test may change it between requests. ".." is refused.
//   any path set with SetPage(path, ...) answers as set (exact match, query ignored), after
//                          the delay set with SetDelay(path, ...) if any; this takes
//                          precedence over the addresses below.
//   /status/<code>         that status (200 to 599) with the body of ?body=<text>
//                          (percent-decoded); 204 and 304 never have a body. /status/404 without
//                          ?body= has an HTML body.
//   /bytes/<n>             200 with Pattern(n) and a Content-Length.
//   /chunked/<n>           200 with Pattern(n) in chunked encoding, pieces of ?chunk=<size>
//                          bytes (default 1000).
//   /compressed/<c>/<n>    200 with Pattern(n) compressed as <c>: gzip, deflate (the zlib
//                          format) or rawdeflate (bare deflate data, sent as deflate), with
//                          its Content-Encoding. ?cut=<k> leaves out the last k bytes of the
//                          compressed body; ?shape= frames it: length (a Content-Length of the
//                          bytes sent, the default), close (no length, the connection closed
//                          after them) or chunked (chunks of 100 bytes and the last chunk).
//   /redirect/<k>          302 to /redirect/<k-1>; /redirect/0 redirects to ?to=<address> when
//                          given (the parameter is passed down the chain; any address, file://
//                          too) and otherwise answers 200 "end of redirect chain\n".
//   /drop/<n>              announces a Content-Length of 2n + 1, sends Pattern(n), closes.
//   /stall/<n>             announces a Content-Length of n + 1000, sends Pattern(n), then sends
//                          nothing until the client leaves or the server stops (at most 10 min).
//   /hang                  reads the request and never answers (same bounds as /stall/).
//   /endless               200 chunked, Pattern without end until the client leaves or the
//                          server stops (at most 16 GiB).
//   /agent                 200 text/plain, the request's User-Agent value (empty if none).
//   /headers               200 text/plain, the request's header lines as received, one a line.
//   /cookie                200 text/html with "Set-Cookie: pv=1; Path=/".
//   anything else          404 with an HTML body.
//
// Pattern(n) is the first n bytes of "L0000000\nL0000001\n…": lines of 9 bytes, so a body
// shows its order and its lines are text. Every request is recorded (the last 1000) before it
// is answered. Requests are also counted while they are open: from the moment their head has
// arrived until their answer starts to go out (a /stall/ or /hang request stays open until it
// ends), in all and per host name (the Host header without its port), with the peaks reached.
// Thread-safe; at most 64 connections at once (more are closed unanswered).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pv::testserver {

struct TRequest {
  std::string Method;
  std::string Target;  // path and query, as received
  std::vector<std::pair<std::string, std::string>> Headers;
};

class TestServer {
 public:
  // Serves /files/ from `root` (may be empty: then every /files/ address is 404). `port` 0
  // takes an ephemeral port. `addresses` are further loopback addresses to listen on, in
  // dotted form (127.x.y.z only). Throws std::system_error when it cannot listen.
  explicit TestServer(std::filesystem::path root = {}, int port = 0, std::vector<std::string> addresses = {});
  ~TestServer();  // Stop()
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  std::string UrlAt(const std::string& address, const std::string& path) const;
  const std::filesystem::path& Root() const { return root_; }

  // A scripted answer for `path` (exact match, without the query). Replaces an earlier one.
  // `extraHeaders` are whole header lines, each ending in "\r\n".
  void SetPage(const std::string& path, std::string body, int status = 200,
               std::string contentType = "text/html", std::string extraHeaders = {});
  void RemovePage(const std::string& path);
  // The answer for `path` waits this long once its request has arrived (less when the server
  // stops). Zero removes the delay.
  void SetDelay(const std::string& path, std::chrono::milliseconds delay);

  // The most requests that were open at once since the start or ResetPeaks(): in all, or to
  // one host name.
  std::size_t PeakOpenRequests() const;
  std::size_t PeakOpenRequests(const std::string& host) const;
  void ResetPeaks();
  // The connections accepted since the start.
  std::size_t Connections() const;

  std::vector<TRequest> Requests() const;
  std::size_t RequestCount() const;
  // Waits until at least `count` requests arrived since the start; false after `timeout`.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  // Closes the listener and every open connection, then joins all threads. Idempotent.
  void Stop();

  static std::string Pattern(std::size_t n, std::size_t offset = 0);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path root_;
  int port_ = 0;
};

}  // namespace pv::testserver
