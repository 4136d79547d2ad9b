/*
 * Runs a small HTTP/1.x server on loopback addresses that answers with pages set by the caller,
 * files under a root directory or generated responses, some of them deliberately broken or slow.
 * One thread accepts connections and gives each its own thread, which reads a request, records it,
 * dispatches it and loops while the connection may be kept alive. Public methods and connection
 * threads share pages, counters and recorded requests under one mutex. Stopping raises a flag,
 * wakes the acceptor, shuts the sockets down and joins the threads, in that order.
 */
#include "tools/testserver/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include <zlib.h>

#include "platform/Ascii.h"

namespace pv::testserver {

namespace {

constexpr std::size_t kMaxConnections = 64;
// Checked only while the end of the head has not been found, so a buffer may pass this by part of
// one read before the connection is given up.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxRequestBody = 1024 * 1024;
constexpr std::size_t kMaxRecorded = 1000;
constexpr std::uint64_t kMaxGenerated = std::uint64_t{1} << 32;
// 16 GiB, sent in pieces, so the size costs time and not memory.
constexpr std::uint64_t kEndlessCap = std::uint64_t{16} * 1024 * 1024 * 1024;
// Much lower than kMaxGenerated because the plain and the compressed data are both held in memory.
// It also keeps the sizes within the 32-bit counters zlib uses.
constexpr std::uint64_t kMaxCompressed = std::uint64_t{64} * 1024 * 1024;
constexpr auto kKeepAliveIdle = std::chrono::seconds(30);
constexpr auto kMaxStall = std::chrono::minutes(10);
constexpr auto kLingerAfterClose = std::chrono::seconds(2);
// The longest a waiting connection thread goes without looking at Stopping, in milliseconds.
constexpr int kPollStepMs = 50;

// What a path set by the caller answers with. ExtraHeaders goes into the head unchanged, so each
// header line in it must end with CR LF. An empty ContentType leaves that header out.
struct TPage {
  std::string Body;
  int Status = 200;
  std::string ContentType;
  std::string ExtraHeaders;
};

int FromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is kept as it is: "%41" gives "A", while "%4" and "%zz"
// come out unchanged. The '+' rule applies to query strings and not to paths, hence the flag.
std::string PercentDecode(const std::string& s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && FromHex(s[i + 1]) >= 0 && FromHex(s[i + 2]) >= 0) {
      out += static_cast<char>(FromHex(s[i + 1]) * 16 + FromHex(s[i + 2]));
      i += 2;
    } else if (plusIsSpace && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string PercentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: isalnum is undefined for negative values, and the shift below must
  // give an index from 0 to 15. A '/' is 0x2F and becomes "%2F".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Splits at '&' and then at the first '=', and decodes only afterwards, so an encoded '&' or '='
// stays part of its value. "a=1&&b" gives a="1" and b="", and "a=b=c" gives a="b=c". When a name
// comes twice, the last value wins.
std::map<std::string, std::string> ParseQuery(const std::string& query) {
  std::map<std::string, std::string> params;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string item = query.substr(start, end - start);
    if (!item.empty()) {
      std::size_t eq = item.find('=');
      if (eq == std::string::npos)
        params[PercentDecode(item, true)] = "";
      else
        params[PercentDecode(item.substr(0, eq), true)] = PercentDecode(item.substr(eq + 1), true);
    }
    start = end + 1;
  }
  return params;
}

// Decimal digits only; `value` is written only on success.
bool ParseCount(const std::string& s, std::uint64_t& value) {
  // Eighteen digits stay below 10^18, which fits 64 bits, so the loop needs no overflow check.
  if (s.empty() || s.size() > 18) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  value = v;
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // A status without an entry still gets a well-formed status line: 418 is sent as "418
      // Status".
      return "Status";
  }
}

std::string ContentTypeFor(const std::filesystem::path& p) {
  std::string ext = platform::LowerAscii(p.extension().string());
  if (ext == ".html" || ext == ".htm") return "text/html";
  if (ext == ".txt") return "text/plain";
  if (ext == ".css") return "text/css";
  if (ext == ".js") return "text/javascript";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

// The host name a request was sent to: its Host header, lower case, without the port.
std::string HostOf(const TRequest& request) {
  for (const auto& [name, value] : request.Headers) {
    if (!platform::EqualsIgnoringAsciiCase(name, "host")) continue;
    std::string host = platform::LowerAscii(value);
    // An IPv6 literal has colons of its own, so it is cut after the bracket: "[::1]:8080" gives
    // "[::1]". Other names are cut at the first colon: "Localhost:8080" gives "localhost".
    if (!host.empty() && host[0] == '[') {
      std::size_t close = host.find(']');
      return close == std::string::npos ? host : host.substr(0, close + 1);
    }
    return host.substr(0, host.find(':'));
  }
  return {};
}

// A listening socket on `address`:`port` (0: an ephemeral one); -1 with errno set on failure.
int Listen(const std::string& address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  // Loopback addresses only: the server is never reachable from another machine.
  if (port < 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
      (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
    errno = EINVAL;
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Lets a new server bind a fixed port while old connections on it are still in TIME_WAIT.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    // close may change errno, and the caller decides from it whether to try another port.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Returns the port in host byte order, or -1 with errno set by getsockname. This is how the number
// behind an ephemeral port becomes known.
int PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  return ntohs(addr.sin_port);
}

const char* kNotFoundBody =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n";

// `data` compressed by zlib: windowBits 31 gives gzip, 15 the zlib format HTTP calls deflate,
// -15 bare deflate data. Empty when zlib fails.
std::string Compress(const std::string& data, int windowBits) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the worst-case size for these settings, so one deflate call with Z_FINISH
  // can complete the stream. The string is cut to the bytes really written below.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END ? out : std::string();
}

}  // namespace

std::string TestServer::Pattern(std::size_t n, std::size_t offset) {
  std::string out(n, '\0');
  std::size_t pos = offset;
  std::size_t i = 0;
  char line[9];
  while (i < n) {
    // Line numbers wrap after 9,999,999 to stay at seven digits, so the text repeats after
    // 90,000,000 bytes.
    std::size_t k = (pos / 9) % 10'000'000;
    line[0] = 'L';
    for (int d = 7; d >= 1; --d, k /= 10) line[d] = static_cast<char>('0' + k % 10);
    line[8] = '\n';
    std::size_t within = pos % 9;
    std::size_t take = std::min<std::size_t>(9 - within, n - i);
    std::memcpy(&out[i], line + within, take);
    i += take;
    pos += take;
  }
  return out;
}

// Holds the sockets, threads and shared state. Methods that take Mutex must not be called with it
// held, since std::mutex is not recursive. Blocking work such as sending, waiting and joining is
// done without the lock.
struct TestServer::Impl {
  // One client connection. Its thread sets Done as its last act under Mutex, after which
  // ReapFinished may join it. Fd is -1 once closed, which tells Stop to leave it alone.
  struct TConn {
    int Fd = -1;
    std::thread Thread;
    bool Done = false;
  };

  // Counts a request as open until End(), or until it is destroyed.
  class TOpenRequest {
   public:
    TOpenRequest(Impl& impl, std::string host) : impl_(impl), host_(std::move(host)) {
      std::lock_guard lock(impl_.Mutex);
      // The peak is raised in the same locked step as the count, so no overlap is missed. Two
      // overlapping requests bring open to 2 and peak to 2, and when both have ended open is 0
      // while peak stays 2.
      impl_.PeakOpen = std::max(impl_.PeakOpen, ++impl_.Open);
      auto& [open, peak] = impl_.OpenByHost[host_];
      peak = std::max(peak, ++open);
    }
    ~TOpenRequest() { End(); }
    TOpenRequest(const TOpenRequest&) = delete;
    TOpenRequest& operator=(const TOpenRequest&) = delete;
    void End() {
      // Dispatch ends most requests early and the destructor calls this again, so the second call
      // must not lower the counts twice. The flag needs no lock because the object lives on one
      // connection thread's stack.
      if (ended_) return;
      ended_ = true;
      std::lock_guard lock(impl_.Mutex);
      --impl_.Open;
      --impl_.OpenByHost[host_].first;
    }

   private:
    Impl& impl_;
    std::string host_;
    bool ended_ = false;
  };

  // Set before the accept thread starts and not changed afterwards, so connection threads read it
  // without Mutex.
  std::filesystem::path Root;
  std::vector<int> ListenFds;
  int StopFd = -1;  // an eventfd that Stop() raises, so the acceptor needs no polling step
  std::atomic<bool> Stopping{false};
  std::size_t Accepted = 0;  // connections taken, under Mutex
  std::thread AcceptThread;

  mutable std::mutex Mutex;  // guards Conns, Pages, Recorded, Count and every Fd in Conns
  // Notified after each recorded request; WaitForRequests sleeps on it until Count is high enough.
  mutable std::condition_variable Arrived;
  // A list, because each connection thread keeps a pointer to its element. Adding, removing or
  // splicing other elements leaves that pointer valid, which a vector would not.
  std::list<TConn> Conns;
  std::map<std::string, TPage> Pages;
  // Looked up only for paths that are also in Pages, so a delay on a generated route has no
  // effect.
  std::map<std::string, std::chrono::milliseconds> Delays;
  std::size_t Open = 0, PeakOpen = 0;
  std::map<std::string, std::pair<std::size_t, std::size_t>> OpenByHost;  // open, peak
  std::deque<TRequest> Recorded;
  // Counts requests since the start and goes on rising after old entries have been dropped from
  // Recorded.
  std::size_t Count = 0;

  void AcceptLoop() {
    std::vector<pollfd> p;
    for (int listenFd : ListenFds) p.push_back({listenFd, POLLIN, 0});
    // StopFd must be the last entry: the loop below stops one short of the end so that it is not
    // passed to Accept.
    p.push_back({StopFd, POLLIN, 0});
    while (!Stopping.load()) {
      for (auto& one : p) one.revents = 0;
      int r = ::poll(p.data(), p.size(), -1);
      // Finished threads are joined here, just before new connections are taken, so they no longer
      // count towards kMaxConnections.
      ReapFinished();
      if (r <= 0) continue;
      for (std::size_t i = 0; i + 1 < p.size(); ++i)
        if (p[i].revents & POLLIN) Accept(p[i].fd);
    }
  }

  void Accept(int listenFd) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(Mutex);
    // Stop may have set the flag while poll was returning. A connection over the limit is closed
    // without an answer and is not counted in Accepted.
    if (Stopping.load() || Conns.size() >= kMaxConnections) {
      ::close(fd);
      return;
    }
    // A client that stops reading must not hold a sending thread for ever.
    timeval sendTimeout{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    Conns.emplace_back();
    ++Accepted;
    TConn* conn = &Conns.back();
    conn->Fd = fd;
    try {
      // The new thread takes Mutex before it touches *conn, so it waits for this scope.
      conn->Thread = std::thread([this, conn, fd] {
        Serve(fd);
        Linger(fd);
        // Closing the socket and setting Fd to -1 happen under one lock, so Stop cannot shut down
        // a descriptor number that has been closed and perhaps reused.
        std::lock_guard done(Mutex);
        ::close(conn->Fd);
        conn->Fd = -1;
        conn->Done = true;
      });
    } catch (const std::system_error&) {
      ::close(fd);
      Conns.pop_back();
    }
  }

  void ReapFinished() {
    std::list<TConn> finished;
    {
      std::lock_guard lock(Mutex);
      for (auto it = Conns.begin(); it != Conns.end();) {
        // Taken before the splice, after which `it` belongs to the other list and its successor is
        // no longer the next connection.
        auto next = std::next(it);
        if (it->Done) finished.splice(finished.end(), Conns, it);
        it = next;
      }
    }
    // Joined after the lock is released, so other threads are not held up. The elements still
    // exist, as `finished` owns them until this function returns.
    for (auto& c : finished) c.Thread.join();
  }

  void Stop() {
    // Only the first call does the work, so the destructor may follow an explicit Stop. The flag
    // is set before the eventfd is raised; otherwise the acceptor could wake, still see false and
    // go on.
    if (Stopping.exchange(true)) return;
    std::uint64_t one = 1;
    if (::write(StopFd, &one, sizeof one) < 0) {
      // An eventfd write fails only when its counter is full, and then it is raised already.
    }
    // The acceptor must be gone before its descriptors are closed, and after this no new
    // connection can be added to Conns.
    if (AcceptThread.joinable()) AcceptThread.join();
    for (int fd : ListenFds) ::close(fd);
    if (StopFd >= 0) ::close(StopFd);
    ListenFds.clear();
    StopFd = -1;
    std::list<TConn> all;
    {
      std::lock_guard lock(Mutex);
      // The shutdown wakes threads blocked in send or poll. The descriptors are left for their own
      // threads to close.
      for (auto& c : Conns)
        if (c.Fd >= 0) ::shutdown(c.Fd, SHUT_RDWR);
      all.splice(all.end(), Conns);
    }
    // Joining with Mutex held would deadlock, because each connection thread takes it once more to
    // close its socket.
    for (auto& c : all) c.Thread.join();
  }

  // Ends our side with a FIN and waits briefly for the client to close its side. A plain close
  // with unread input would send a reset, which can make the client lose the last bytes sent.
  void Linger(int fd) {
    ::shutdown(fd, SHUT_WR);
    WaitForHangUp(fd, kLingerAfterClose);
  }

  static bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
      // which would end the process. send may take only part of the data, so the loop goes on from
      // where it stopped. A send timeout also ends it with false.
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  static bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

  // Reads more input into `buffer`. False when the client left, the server stops or nothing
  // came for `idle`.
  bool ReadMore(int fd, std::string& buffer, std::chrono::steady_clock::duration idle) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (Stopping.load()) return false;
      if (std::chrono::steady_clock::now() - start > idle) return false;
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, kPollStepMs);
      if (r < 0 && errno != EINTR) return false;
      if (r <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  // Reads until the head of a request is complete. False when the client left, the server
  // stops, the head is too large or the connection idled too long.
  bool ReadHead(int fd, std::string& buffer, std::string& head) {
    for (;;) {
      std::size_t end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        // The head keeps the line end of its last line, and the blank line is dropped. For "GET /
        // HTTP/1.1" followed by two CR LF pairs, `end` is 14, the head has 16 bytes and 18 are
        // erased. What remains is the request body or the start of the next request and must stay
        // in the buffer.
        head = buffer.substr(0, end + 2);
        buffer.erase(0, end + 4);
        return true;
      }
      if (buffer.size() > kMaxHead) return false;
      if (!ReadMore(fd, buffer, kKeepAliveIdle)) return false;
    }
  }

  // Waits until the client closes its side, the server stops or `bound` runs out; what the
  // client sends meanwhile is dropped.
  void WaitForHangUp(int fd, std::chrono::steady_clock::duration bound = kMaxStall) {
    auto start = std::chrono::steady_clock::now();
    while (!Stopping.load() && std::chrono::steady_clock::now() - start < bound) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, kPollStepMs);
      if (r < 0 && errno != EINTR) return;
      if (r <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
  }

  // `length` selects the framing: "chunked" gives Transfer-Encoding, a number gives
  // Content-Length, and an empty string gives neither. Without either, the client can tell the end
  // of a body only by the close of the connection.
  static std::string Head(int status, const std::string& contentType, const std::string& length,
                          bool keepAlive, const std::string& extra = {}) {
    std::string h = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    h += "Server: pvtestserver\r\n";
    if (!contentType.empty()) h += "Content-Type: " + contentType + "\r\n";
    if (length == "chunked")
      h += "Transfer-Encoding: chunked\r\n";
    else if (!length.empty())
      h += "Content-Length: " + length + "\r\n";
    h += extra;
    h += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    h += "\r\n";
    return h;
  }

  // Sends a whole answer; returns whether the connection may serve another request.
  bool Answer(int fd, int status, const std::string& contentType, const std::string& body, bool keepAlive,
              bool headOnly, const std::string& extra = {}) {
    // These two statuses carry no body by the HTTP rules, so a body passed in is ignored and no
    // type or length is announced. A HEAD answer differs: it keeps the length of the body it
    // leaves out.
    bool noBody = status == 204 || status == 304;
    std::string h = Head(status, noBody ? std::string() : contentType,
                         noBody ? std::string() : std::to_string(body.size()), keepAlive, extra);
    if (!noBody && !headOnly) h += body;
    return SendAll(fd, h) && keepAlive;
  }

  // Called before a request is dispatched, so a request that is delayed or never answered can
  // still be waited for and inspected.
  void Record(TRequest request) {
    {
      std::lock_guard lock(Mutex);
      Recorded.push_back(std::move(request));
      if (Recorded.size() > kMaxRecorded) Recorded.pop_front();
      ++Count;
    }
    Arrived.notify_all();
  }

  // Handles the requests of one connection in turn. `buffer` outlives each round because one read
  // may bring the start of the next request. Returning ends the connection; the thread's function
  // then lingers and closes the socket.
  void Serve(int fd) {
    std::string buffer;
    for (;;) {
      std::string head;
      if (!ReadHead(fd, buffer, head)) return;
      TRequest request;
      bool http10 = false;
      bool clientClose = false;
      bool chunkedRequest = false;
      std::uint64_t bodyLength = 0;
      {
        std::istringstream lines(head);
        std::string line;
        std::getline(lines, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream first(line);
        std::string version;
        first >> request.Method >> request.Target >> version;
        // A request line with fewer than three parts leaves the missing strings empty and ends up
        // here too.
        if (request.Method.empty() || request.Target.empty() || version.rfind("HTTP/1.", 0) != 0) {
          Answer(fd, 400, "text/plain", "bad request\n", false, false);
          return;
        }
        http10 = version == "HTTP/1.0";
        while (std::getline(lines, line)) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.empty()) continue;
          std::size_t colon = line.find(':');
          if (colon == std::string::npos) continue;
          std::string name = line.substr(0, colon);
          std::string value = line.substr(colon + 1);
          std::size_t b = value.find_first_not_of(" \t");
          value = b == std::string::npos ? std::string() : value.substr(b);
          std::string lname = platform::LowerAscii(name);
          if (lname == "connection" && platform::LowerAscii(value).find("close") != std::string::npos)
            clientClose = true;
          // An unreadable length is set to one byte over the limit, so it takes the same rejection
          // below as an oversized one.
          if (lname == "content-length" && !ParseCount(value, bodyLength)) bodyLength = kMaxRequestBody + 1;
          if (lname == "transfer-encoding") chunkedRequest = true;
          request.Headers.emplace_back(name, value);
        }
      }
      // A request body is read and dropped so that the next request starts in the right place.
      // The clients here send none; a chunked or oversized one ends the connection.
      if (chunkedRequest || bodyLength > kMaxRequestBody) {
        Answer(fd, 400, "text/plain", "request body not supported\n", false, false);
        return;
      }
      while (buffer.size() < bodyLength)
        if (!ReadMore(fd, buffer, kKeepAliveIdle)) return;
      buffer.erase(0, static_cast<std::size_t>(bodyLength));

      // HTTP/1.0 connections are closed after one answer, whatever their Connection header says.
      bool keepAlive = !http10 && !clientClose;
      Record(request);
      TOpenRequest open(*this, HostOf(request));
      if (!Dispatch(fd, request, keepAlive, open)) return;
    }
  }

  // Waits `delay`, or less when the server stops.
  void Delay(std::chrono::milliseconds delay) {
    auto end = std::chrono::steady_clock::now() + delay;
    // Sleeps in slices of at most 10 ms to notice Stopping soon. If the end passes between the
    // check and the subtraction, the slice is negative and sleep_for returns at once.
    while (!Stopping.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(10), end - std::chrono::steady_clock::now()));
  }

  // Picks the answer by path and returns whether the connection may serve another request. Pages
  // set by the caller come first and can replace a built-in route. A route whose number is
  // malformed or out of range does not match and falls through to the 404 at the end.
  bool Dispatch(int fd, const TRequest& request, bool keepAlive, TOpenRequest& open) {
    bool headOnly = request.Method == "HEAD";
    std::string path = request.Target;
    std::string query;
    if (std::size_t q = path.find('?'); q != std::string::npos) {
      query = path.substr(q + 1);
      path.erase(q);
    }
    auto params = ParseQuery(query);
    auto suffix = [&](const char* prefix) -> std::optional<std::string> {
      std::size_t len = std::strlen(prefix);
      if (path.compare(0, len, prefix) == 0) return path.substr(len);
      return std::nullopt;
    };
    std::uint64_t n = 0;

    {
      std::unique_lock lock(Mutex);
      auto it = Pages.find(path);
      if (it != Pages.end()) {
        // Copied so that the lock can be released before the delay, during which SetPage or
        // RemovePage may change the entry.
        TPage page = it->second;
        auto delay = Delays.find(path);
        std::chrono::milliseconds wait = delay != Delays.end() ? delay->second : std::chrono::milliseconds(0);
        lock.unlock();
        Delay(wait);
        // Ended before the answer is sent. Otherwise a client that has its answer and sends the
        // next request at once could be counted as having two open.
        open.End();
        return Answer(fd, page.Status, page.ContentType, page.Body, keepAlive, headOnly, page.ExtraHeaders);
      }
    }

    // The rest answer at once; a stalled or hanging one stays open until it ends.
    if (!path.starts_with("/stall/") && path != "/hang") open.End();

    if (auto rel = suffix("/files/")) {
      // Decoded before the checks below, so "%2e%2e" is treated as "..". An embedded NUL is
      // refused because system calls would take it as the end of the path.
      std::filesystem::path relative(PercentDecode(*rel, false));
      bool safe = !rel->empty() && !Root.empty() && relative.is_relative() &&
                  relative.native().find('\0') == std::string::npos;
      for (const auto& part : relative)
        if (part == "..") safe = false;
      std::error_code ec;
      std::filesystem::path file = Root / relative;
      if (safe && std::filesystem::is_regular_file(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        // `in` tells whether the file could be opened. An empty file still gives 200 with an empty
        // body, since inserting no characters marks `content` as failed and not `in`.
        if (in) return Answer(fd, 200, ContentTypeFor(file), content.str(), keepAlive, headOnly);
      }
      return Answer(fd, 404, "text/html", kNotFoundBody, keepAlive, headOnly);
    }
    if (auto code = suffix("/status/"); code && ParseCount(*code, n) && n >= 200 && n <= 599) {
      int status = static_cast<int>(n);
      auto body = params.find("body");
      // "/status/503?body=busy" answers 503 with "busy" as plain text. Without the parameter the
      // body is empty, except that 404 gets the standard page.
      std::string text = body != params.end() ? body->second : status == 404 ? kNotFoundBody : std::string();
      return Answer(fd, status, body != params.end() ? "text/plain" : "text/html", text, keepAlive, headOnly);
    }
    if (auto count = suffix("/bytes/"); count && ParseCount(*count, n) && n <= kMaxGenerated) {
      if (!SendAll(fd, Head(200, "text/plain", std::to_string(n), keepAlive))) return false;
      if (headOnly) return keepAlive;
      return SendPattern(fd, n, false) && keepAlive;
    }
    if (auto count = suffix("/chunked/"); count && ParseCount(*count, n) && n <= kMaxGenerated) {
      std::uint64_t piece = 1000;
      if (auto c = params.find("chunk"); c != params.end()) ParseCount(c->second, piece);
      if (piece == 0 || piece > kMaxGenerated) piece = 1000;
      if (!SendAll(fd, Head(200, "text/plain", "chunked", keepAlive))) return false;
      if (headOnly) return keepAlive;
      std::uint64_t sent = 0;
      while (sent < n) {
        std::size_t len = static_cast<std::size_t>(std::min(piece, n - sent));
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", len);
        std::string chunk = size + Pattern(len, static_cast<std::size_t>(sent)) + "\r\n";
        if (!SendAll(fd, chunk)) return false;
        sent += len;
      }
      return SendAll(fd, "0\r\n\r\n") && keepAlive;
    }
    if (auto rest = suffix("/compressed/")) {
      const std::size_t slash = rest->find('/');
      const std::string coding = rest->substr(0, slash);
      const int windowBits = coding == "gzip"         ? 31
                             : coding == "deflate"    ? 15
                             : coding == "rawdeflate" ? -15
                                                      : 0;
      if (windowBits != 0 && slash != std::string::npos && ParseCount(rest->substr(slash + 1), n) &&
          n <= kMaxCompressed) {
        std::string body = Compress(Pattern(static_cast<std::size_t>(n)), windowBits);
        std::uint64_t cut = 0;
        if (auto c = params.find("cut"); c != params.end()) ParseCount(c->second, cut);
        // Cuts bytes off the end of the compressed data, down to nothing if `cut` is larger. It
        // comes before the length is worked out, so the HTTP framing is complete and only the
        // compressed stream ends early: 100 bytes with cut=30 are announced and sent as 70.
        body.resize(body.size() - std::min<std::size_t>(body.size(), static_cast<std::size_t>(cut)));
        // Bare deflate data is also announced as "deflate", so a client meets both forms under the
        // same name.
        const std::string encoding =
            "Content-Encoding: " + std::string(coding == "gzip" ? "gzip" : "deflate") + "\r\n";
        const std::string shape = params.count("shape") ? params["shape"] : "length";
        // No length is announced, so the end of the connection marks the end of the body and
        // keep-alive is ruled out.
        if (shape == "close") {
          if (SendAll(fd, Head(200, "text/plain", "", false, encoding)) && !headOnly) SendAll(fd, body);
          return false;
        }
        if (shape == "chunked") {
          if (!SendAll(fd, Head(200, "text/plain", "chunked", keepAlive, encoding))) return false;
          if (headOnly) return keepAlive;
          // Small chunks make the compressed stream arrive split at arbitrary places. A body of
          // 250 bytes goes out as 100, 100 and 50.
          for (std::size_t at = 0; at < body.size(); at += 100) {
            const std::string piece = body.substr(at, 100);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            if (!SendAll(fd, size + piece + "\r\n")) return false;
          }
          return SendAll(fd, "0\r\n\r\n") && keepAlive;
        }
        return Answer(fd, 200, "text/plain", body, keepAlive, headOnly, encoding);
      }
    }
    if (auto count = suffix("/redirect/"); count && ParseCount(*count, n)) {
      auto to = params.find("to");
      if (n == 0 && to == params.end())
        return Answer(fd, 200, "text/plain", "end of redirect chain\n", keepAlive, headOnly);
      // Each step counts down by one and carries `to` along, encoded again because it was decoded
      // on the way in. "/redirect/2?to=/x" leads to "/redirect/1?to=%2Fx", then
      // "/redirect/0?to=%2Fx", then "/x". Without `to` the chain ends at 0 with a 200.
      std::string location = n == 0 ? to->second : "/redirect/" + std::to_string(n - 1);
      if (n > 0 && to != params.end()) location += "?to=" + PercentEncode(to->second);
      return Answer(fd, 302, "text/html", "<html><body>moved</body></html>\n", keepAlive, headOnly,
                    "Location: " + location + "\r\n");
    }
    if (auto count = suffix("/drop/"); count && ParseCount(*count, n) && n <= kMaxGenerated) {
      // Announces more than it sends and then closes: 500 promises 1001 bytes. The added 1 keeps
      // the body short even when n is 0.
      if (SendAll(fd, Head(200, "text/plain", std::to_string(2 * n + 1), false)) && !headOnly)
        SendPattern(fd, n, false);
      return false;
    }
    if (auto count = suffix("/stall/"); count && ParseCount(*count, n) && n <= kMaxGenerated) {
      // Promises 1000 bytes more than it sends and keeps the connection open, so the client is
      // left waiting until it gives up, the server stops or kMaxStall runs out.
      if (SendAll(fd, Head(200, "text/plain", std::to_string(n + 1000), false)) && !headOnly &&
          SendPattern(fd, n, false))
        WaitForHangUp(fd);
      return false;
    }
    if (path == "/hang") {
      WaitForHangUp(fd);
      return false;
    }
    // Sends chunks until the client leaves or the server stops. The closing chunk follows only if
    // kEndlessCap is reached.
    if (path == "/endless") {
      if (SendAll(fd, Head(200, "text/plain", "chunked", false)) && !headOnly &&
          SendPattern(fd, kEndlessCap, true))
        SendAll(fd, "0\r\n\r\n");
      return false;
    }
    if (path == "/agent") {
      std::string agent;
      for (const auto& [name, value] : request.Headers)
        if (platform::LowerAscii(name) == "user-agent") agent = value;
      return Answer(fd, 200, "text/plain", agent, keepAlive, headOnly);
    }
    if (path == "/cookie") {
      return Answer(fd, 200, "text/html", "<html><body>cookie set</body></html>\n", keepAlive, headOnly,
                    "Set-Cookie: pv=1; Path=/\r\n");
    }
    if (path == "/headers") {
      std::string text;
      for (const auto& [name, value] : request.Headers) text += name + ": " + value + "\n";
      return Answer(fd, 200, "text/plain", text, keepAlive, headOnly);
    }
    return Answer(fd, 404, "text/html", kNotFoundBody, keepAlive, headOnly);
  }

  // Sends the first `n` bytes of the pattern, as chunks when `chunked`. Stops early when the
  // client leaves or the server stops.
  bool SendPattern(int fd, std::uint64_t n, bool chunked) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::uint64_t offset = 0;
    while (n > 0) {
      if (Stopping.load()) return false;
      std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, n));
      // The running offset makes the pieces one continuous pattern, and only one piece of up to 64
      // KiB is in memory at a time.
      std::string data = Pattern(len, static_cast<std::size_t>(offset));
      if (chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", len);
        data = size + data + "\r\n";
      }
      if (!SendAll(fd, data)) return false;
      n -= len;
      offset += len;
    }
    return true;
  }
};

TestServer::TestServer(std::filesystem::path root, int port, std::vector<std::string> addresses)
    : impl_(std::make_unique<Impl>()), root_(std::move(root)) {
  impl_->Root = root_;
  // Also empties the list, which makes the loop below start again from the first address.
  auto closeAll = [this] {
    for (int fd : impl_->ListenFds) ::close(fd);
    impl_->ListenFds.clear();
  };
  addresses.insert(addresses.begin(), "127.0.0.1");
  // Every address on one port. An ephemeral port taken on the first may be in use on another:
  // then all are tried again on a new one.
  for (int attempt = 0; impl_->ListenFds.size() < addresses.size(); ++attempt) {
    closeAll();
    int chosen = port;
    for (const auto& address : addresses) {
      int fd = Listen(address, chosen);
      if (fd < 0) {
        int err = errno;
        closeAll();
        // Only an ephemeral port is worth another try, as a fixed one would fail again. The break
        // leaves ListenFds empty, so the outer loop runs once more; after 20 such retries the
        // error is thrown.
        if (err == EADDRINUSE && port == 0 && attempt < 20) break;
        throw std::system_error(err, std::generic_category(), "listen on " + address);
      }
      impl_->ListenFds.push_back(fd);
      // With port 0 the first socket gets a port from the system, and the other addresses then ask
      // for that same number.
      if (chosen == 0) chosen = PortOf(fd);
      if (chosen < 0) {
        int err = errno;
        closeAll();
        throw std::system_error(err, std::generic_category(), "getsockname");
      }
    }
    port_ = chosen;
  }
  impl_->StopFd = ::eventfd(0, EFD_CLOEXEC);
  if (impl_->StopFd < 0) {
    int err = errno;
    closeAll();
    throw std::system_error(err, std::generic_category(), "eventfd");
  }
  // When a constructor throws, the destructor does not run, so the raw descriptors must be closed
  // here.
  try {
    impl_->AcceptThread = std::thread([this] { impl_->AcceptLoop(); });
  } catch (...) {
    closeAll();
    ::close(impl_->StopFd);
    throw;
  }
}

TestServer::~TestServer() {
  Stop();
}

void TestServer::Stop() {
  impl_->Stop();
}

std::string TestServer::Url(const std::string& path) const {
  return UrlAt("127.0.0.1", path);
}

std::string TestServer::UrlAt(const std::string& address, const std::string& path) const {
  return "http://" + address + ":" + std::to_string(port_) + path;
}

// The delay belongs to the path and not to the page: it may be set before SetPage and remains
// after RemovePage. Zero or less removes it.
void TestServer::SetDelay(const std::string& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->Mutex);
  if (delay.count() > 0)
    impl_->Delays[path] = delay;
  else
    impl_->Delays.erase(path);
}

std::size_t TestServer::Connections() const {
  std::lock_guard lock(impl_->Mutex);
  return impl_->Accepted;
}

std::size_t TestServer::PeakOpenRequests() const {
  std::lock_guard lock(impl_->Mutex);
  return impl_->PeakOpen;
}

// `host` must have the form HostOf produces, lower case and without a port: "localhost", not
// "Localhost:8080". A host that has sent no request gives 0.
std::size_t TestServer::PeakOpenRequests(const std::string& host) const {
  std::lock_guard lock(impl_->Mutex);
  auto it = impl_->OpenByHost.find(host);
  return it == impl_->OpenByHost.end() ? 0 : it->second.second;
}

void TestServer::ResetPeaks() {
  std::lock_guard lock(impl_->Mutex);
  // Peaks fall to what is open now and not to zero, so requests still in progress stay counted.
  impl_->PeakOpen = impl_->Open;
  for (auto& [host, counts] : impl_->OpenByHost) counts.second = counts.first;
}

// Replaces an earlier page for the same path. `path` is compared with the request target as sent,
// without its query and without percent-decoding.
void TestServer::SetPage(const std::string& path, std::string body, int status, std::string contentType,
                         std::string extraHeaders) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Pages[path] = TPage{std::move(body), status, std::move(contentType), std::move(extraHeaders)};
}

void TestServer::RemovePage(const std::string& path) {
  std::lock_guard lock(impl_->Mutex);
  impl_->Pages.erase(path);
}

// Returns a copy, oldest first, of at most the last kMaxRecorded requests, so it may hold fewer
// than RequestCount says.
std::vector<TRequest> TestServer::Requests() const {
  std::lock_guard lock(impl_->Mutex);
  return {impl_->Recorded.begin(), impl_->Recorded.end()};
}

std::size_t TestServer::RequestCount() const {
  std::lock_guard lock(impl_->Mutex);
  return impl_->Count;
}

// `count` is a total since the server started, not a number of further requests, so this returns
// true at once if it has been reached already. False means that the timeout ran out first.
bool TestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->Mutex);
  return impl_->Arrived.wait_for(lock, timeout, [&] { return impl_->Count >= count; });
}

}  // namespace pv::testserver
