#include "platform/ContentDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/Ascii.h"

#if PV_HAVE_BROTLI
#include <brotli/decode.h>
#endif

namespace pv::platform {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The codings of a Content-Encoding value in the order they were applied, lower case, without
// "identity".
std::vector<std::string> Codings(std::string_view value) {
  std::vector<std::string> codings;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    while (!item.empty() && IsBlank(item.front())) item.remove_prefix(1);
    while (!item.empty() && IsBlank(item.back())) item.remove_suffix(1);
    std::string coding = LowerAscii(item);
    if (!coding.empty() && coding != "identity") codings.push_back(std::move(coding));
  }
  return codings;
}

// Whether two bytes open a zlib stream: the format HTTP calls deflate. Some servers send the
// bare deflate data without it, which browsers read too.
bool IsZlibHeader(unsigned char cmf, unsigned char flg) {
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

}  // namespace

const char* AcceptedContentEncodings() {
#if PV_HAVE_BROTLI
  return "gzip, deflate, br";
#else
  return "gzip, deflate";
#endif
}

struct TContentDecoder::State {
  z_stream Z{};
  bool ZOpen = false;
  // deflate: the first bytes, kept until two of them tell zlib's format from bare deflate data
  unsigned char Head[2] = {};
  std::size_t HeadSize = 0;
#if PV_HAVE_BROTLI
  BrotliDecoderState* Brotli = nullptr;
#endif

  ~State() {
    if (ZOpen) inflateEnd(&Z);
#if PV_HAVE_BROTLI
    if (Brotli) BrotliDecoderDestroyInstance(Brotli);
#endif
  }
};

TContentDecoder::TContentDecoder(std::string_view contentEncoding) {
  const std::vector<std::string> codings = Codings(contentEncoding);
  if (codings.empty()) return;
  kind_ = kUnknown;
  if (codings.size() == 1) {
    const std::string& coding = codings.front();
    if (coding == "gzip" || coding == "x-gzip") kind_ = kGzip;
    if (coding == "deflate") kind_ = kDeflate;
#if PV_HAVE_BROTLI
    if (coding == "br") kind_ = kBrotli;
#endif
  }
  if (kind_ == kUnknown) {
    failed_ = true;
    return;
  }
  state_ = std::make_unique<State>();
  if (kind_ == kGzip) {
    // 32: a zlib stream is taken too, as other clients take it.
    state_->ZOpen = inflateInit2(&state_->Z, 15 + 32) == Z_OK;
    failed_ = !state_->ZOpen;
  }
#if PV_HAVE_BROTLI
  if (kind_ == kBrotli) {
    state_->Brotli = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    failed_ = state_->Brotli == nullptr;
  }
#endif
}

TContentDecoder::~TContentDecoder() = default;

bool TContentDecoder::Whole() const {
  if (failed_) return false;
  return kind_ == kIdentity || ended_ || !anyInput_;
}

std::size_t TContentDecoder::Decode(std::string_view& in, char* out, std::size_t size) {
  if (failed_ || size == 0) return 0;
  if (kind_ == kIdentity) {
    const std::size_t n = std::min(size, in.size());
    std::copy_n(in.data(), n, out);
    in.remove_prefix(n);
    return n;
  }
  if (in.empty() && !moreOut_) return 0;
  if (!in.empty()) anyInput_ = true;
  if (ended_) {
    failed_ = true;  // bytes after the end: not the body the server compressed
    return 0;
  }
  const std::size_t written = kind_ == kBrotli ? Unbrotli(in, out, size) : Inflate(in, out, size);
  // What follows the end in this piece is not part of the body.
  if (ended_ && !in.empty()) failed_ = true;
  return written;
}

std::size_t TContentDecoder::Inflate(std::string_view& in, char* out, std::size_t size) {
  State& s = *state_;
  if (!s.ZOpen) {
    // deflate: the format is known once two bytes have come.
    while (s.HeadSize < 2 && !in.empty()) {
      s.Head[s.HeadSize++] = static_cast<unsigned char>(in.front());
      in.remove_prefix(1);
    }
    if (s.HeadSize < 2) return 0;
    s.ZOpen = inflateInit2(&s.Z, IsZlibHeader(s.Head[0], s.Head[1]) ? 15 : -15) == Z_OK;
    if (!s.ZOpen) {
      failed_ = true;
      return 0;
    }
  }
  std::size_t written = 0;
  // The kept first bytes go in before the rest. With no input left, a call may still give
  // output that did not fit last time.
  while (written < size && !ended_) {
    const bool fromHead = s.HeadSize > 0;
    const unsigned char* next =
        fromHead ? s.Head + (2 - s.HeadSize) : reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t available = fromHead ? s.HeadSize : in.size();
    s.Z.next_in = const_cast<unsigned char*>(next);
    s.Z.avail_in = static_cast<uInt>(std::min<std::size_t>(available, UINT_MAX));
    s.Z.next_out = reinterpret_cast<unsigned char*>(out + written);
    s.Z.avail_out = static_cast<uInt>(std::min<std::size_t>(size - written, UINT_MAX));
    const uInt inBefore = s.Z.avail_in;
    const uInt outBefore = s.Z.avail_out;
    const int result = inflate(&s.Z, Z_NO_FLUSH);
    const std::size_t consumed = inBefore - s.Z.avail_in;
    written += outBefore - s.Z.avail_out;
    if (fromHead) {
      s.HeadSize -= consumed;
    } else {
      in.remove_prefix(consumed);
    }
    if (result == Z_STREAM_END) {
      ended_ = true;
    } else if (result == Z_BUF_ERROR) {
      break;  // no progress possible: more input is needed
    } else if (result != Z_OK) {
      failed_ = true;  // a damaged stream, a bad CRC or length in the trailer
      return written;
    }
    if (consumed == 0 && outBefore == s.Z.avail_out) break;
  }
  moreOut_ = written == size && !ended_;
  return written;
}

std::size_t TContentDecoder::Unbrotli([[maybe_unused]] std::string_view& in, [[maybe_unused]] char* out,
                                      [[maybe_unused]] std::size_t size) {
#if PV_HAVE_BROTLI
  State& s = *state_;
  std::size_t availableIn = in.size();
  const auto* nextIn = reinterpret_cast<const uint8_t*>(in.data());
  std::size_t availableOut = size;
  auto* nextOut = reinterpret_cast<uint8_t*>(out);
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(s.Brotli, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
  in.remove_prefix(in.size() - availableIn);
  moreOut_ = result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  if (result == BROTLI_DECODER_RESULT_SUCCESS) {
    ended_ = true;
  } else if (result == BROTLI_DECODER_RESULT_ERROR) {
    failed_ = true;
  }
  return size - availableOut;
#else
  failed_ = true;
  return 0;
#endif
}

}  // namespace pv::platform
