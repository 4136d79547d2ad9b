// The decoding of a body that the server compressed (Content-Encoding), shared by the internet
// clients of both targets. A compressed body counts as whole only when its decoder reached the
// end of the compressed stream (the gzip trailer, the zlib end, brotli's last block): a body
// cut short decodes to a part of the page that otherwise looks like all of it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace pv::platform {

// The codings a request asks for: those TContentDecoder decodes ("gzip, deflate", with "br"
// where the build has brotli).
const char* AcceptedContentEncodings();

class TContentDecoder {
 public:
  // The decoder of an answer's Content-Encoding value (the values of several such headers
  // joined by commas). No value, or only "identity", passes the body through as it is. A coding
  // this client does not decode, or more than one compression, makes the decoder fail at once.
  explicit TContentDecoder(std::string_view contentEncoding);
  ~TContentDecoder();
  TContentDecoder(const TContentDecoder&) = delete;
  TContentDecoder& operator=(const TContentDecoder&) = delete;

  // Whether the body arrives compressed at all (false: Decode copies).
  bool Decodes() const { return kind_ != kIdentity; }

  // Decodes bytes from the front of `in` into `out`, at most `size` bytes, and removes the bytes
  // it consumed from `in`. Returns the bytes written; 0 only when `in` is used up (or the
  // decoder failed), so the caller then brings more. Bytes after the end of the compressed
  // stream make it fail.
  std::size_t Decode(std::string_view& in, char* out, std::size_t size);

  // The body is damaged (a coding error, a bad check value, bytes after the end, an unknown
  // coding): not whole, whatever follows.
  bool Failed() const { return failed_; }
  // Once the transfer has ended: whether the body was whole. For a compressed body, the end of
  // its stream was reached (an empty body is whole too); a cut one is not.
  bool Whole() const;

 private:
  enum TKind { kIdentity, kGzip, kDeflate, kBrotli, kUnknown };
  struct State;

  std::size_t Inflate(std::string_view& in, char* out, std::size_t size);
  std::size_t Unbrotli(std::string_view& in, char* out, std::size_t size);

  TKind kind_ = kIdentity;
  bool failed_ = false;
  bool ended_ = false;     // the compressed stream's end was reached
  bool anyInput_ = false;  // a byte of the body has arrived
  bool moreOut_ = false;   // the last call filled its output: the decoder may hold more
  std::unique_ptr<State> state_;
};

}  // namespace pv::platform
