// Arbitrary bytes as a compressed body: decoding never crashes, and however the body arrives in
// pieces and is read, the verdict (whole or not) is the same, and so are the bytes of a whole one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ContentDecoder.h"

namespace {

constexpr std::size_t kMaxDecoded = std::size_t{1} << 20;

struct TResult {
  std::string Out;
  bool Whole = false;
  bool Failed = false;
  bool Capped = false;
};

TResult Decode(const char* coding, std::string_view body, std::size_t piece, std::size_t read) {
  pv::platform::TContentDecoder decoder(coding);
  TResult result;
  std::vector<char> buffer(read);
  auto drain = [&](std::string_view& in) {
    while (std::size_t n = decoder.Decode(in, buffer.data(), buffer.size())) {
      result.Out.append(buffer.data(), n);
      if (result.Out.size() > kMaxDecoded) return false;
    }
    // A read that gives nothing has used its input up, or the decoder failed.
    if (!in.empty() && !decoder.Failed()) std::abort();
    return true;
  };
  for (std::size_t at = 0; at < body.size(); at += piece) {
    std::string_view in = body.substr(at, piece);
    if (!drain(in)) {
      result.Capped = true;
      return result;
    }
  }
  std::string_view none;
  result.Capped = !drain(none);
  result.Whole = decoder.Whole();
  result.Failed = decoder.Failed();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const char* const kCodings[] = {"gzip", "deflate", "br", "identity"};
  const char* coding = kCodings[data[0] % 4];
  const std::size_t piece = 1 + data[1];
  const std::size_t read = 1 + data[2];
  const std::string_view body(reinterpret_cast<const char*>(data) + 3, size - 3);
  const TResult all = Decode(coding, body, body.size() + 1, 65536);
  if (all.Capped) return 0;
  const TResult split = Decode(coding, body, piece, read);
  if (split.Capped || split.Whole != all.Whole) std::abort();
  // A whole body decodes to the same bytes; of one that is not, a decoder may have given out
  // less, never other bytes.
  const std::size_t common = std::min(split.Out.size(), all.Out.size());
  if (all.Whole ? split.Out != all.Out : split.Out.compare(0, common, all.Out, 0, common) != 0) std::abort();
  if (all.Whole && all.Failed) std::abort();
  return 0;
}
