// Compressed bodies decoded piece by piece, however the pieces and the reads fall: whole only
// once the compressed stream has ended.
#include "platform/ContentDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Compressed.h"

namespace pv::platform {
namespace {

// windowBits 31: gzip; 15: the zlib format (HTTP's deflate); -15: bare deflate data.
std::string Zlib(const std::string& data, int windowBits) {
  return testsupport::Deflated(data, windowBits);
}
using testsupport::Brotli;

// Each inner loop reads until `Decode` returns zero, and `Decode` moves `in` past the bytes it has
// taken. `piece` must be above zero, or `at` would never advance. An empty body skips straight to
// the final drain.
std::string DecodeInPieces(TContentDecoder& decoder, const std::string& body, std::size_t piece,
                           std::size_t read) {
  std::string out;
  std::vector<char> buffer(read);
  for (std::size_t at = 0; at < body.size() && !decoder.Failed(); at += piece) {
    std::string_view in = std::string_view(body).substr(at, piece);
    while (std::size_t n = decoder.Decode(in, buffer.data(), buffer.size())) out.append(buffer.data(), n);
    // A zero return must mean the piece is used up or decoding failed; otherwise the next round
    // would drop the unread rest.
    EXPECT_TRUE(in.empty() || decoder.Failed()) << "a read gave nothing with input left";
  }
  // The transfer has ended: what the decoder still holds comes out now.
  std::string_view none;
  while (std::size_t n = decoder.Decode(none, buffer.data(), buffer.size())) out.append(buffer.data(), n);
  return out;
}

TEST(ContentDecoder, WholeOnlyAtTheEndOfTheStream) {
  std::string page;
  for (int i = 0; i < 3000; ++i) page += "<p>riga " + std::to_string(i % 7) + " della pagina</p>\n";
  page += std::string(20000, 'a');  // long matches: a read ends inside one
  struct TCoding {
    const char* Encoding;
    std::string Body;
  };
  // Both forms of deflate data must decode under the one label, and the last row sends zlib data
  // labelled gzip, which must decode as well.
  const TCoding codings[] = {{"gzip", Zlib(page, 31)},    {"x-gzip", Zlib(page, 31)},
                             {"deflate", Zlib(page, 15)}, {"deflate", Zlib(page, -15)},
                             {"br", Brotli(page)},        {"gzip", Zlib(page, 15)}};
  for (const TCoding& c : codings) {
    // The page is 3000 * 27 + 20000 = 101000 bytes, so the largest piece hands over the whole body
    // at once, while even reads of 2048 need many calls.
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      for (std::size_t read : {std::size_t{1}, std::size_t{7}, std::size_t{2048}}) {
        SCOPED_TRACE(std::string(c.Encoding) + " pieces of " + std::to_string(piece) + ", reads of " +
                     std::to_string(read));
        TContentDecoder whole(c.Encoding);
        EXPECT_TRUE(whole.Decodes());
        EXPECT_EQ(DecodeInPieces(whole, c.Body, piece, read), page);
        EXPECT_TRUE(whole.Whole());
        // Without its last byte the stream never ends; what decoded is a part of the page.
        TContentDecoder cut(c.Encoding);
        // For gzip and zlib the missing byte belongs to the trailing checksum or length, so `part`
        // may already be the full page; hence the prefix comparison below.
        const std::string part = DecodeInPieces(cut, c.Body.substr(0, c.Body.size() - 1), piece, read);
        EXPECT_FALSE(cut.Whole());
        EXPECT_EQ(part, page.substr(0, part.size()));
      }
    }
  }
}

TEST(ContentDecoder, CodingsAndDamage) {
  const std::string page = "<p>Ciao</p>";
  std::string badLength = Zlib(page, 31);
  // A gzip stream ends with the uncompressed length, low byte first. Flipping this bit makes 11
  // read as 11 + 2^24, while the data and its CRC stay right.
  badLength.back() ^= 1;
  struct TCase {
    const char* Encoding;
    std::string Body;
    bool Whole;
  };
  const TCase cases[] = {
      {"", page, true},
      {"identity", page, true},
      {" GZIP ", Zlib(page, 31), true},
      {"identity, gzip", Zlib(page, 31), true},
      {"gzip", badLength, false},
      {"gzip", Zlib(page, 31) + "x", false},
      {"gzip", "", true},
      {"gzip", "not compressed", false},
      {"deflate", "x", false},
      {"gzip, gzip", Zlib(Zlib(page, 31), 31), false},
      {"compress", page, false},
      {"zstd", page, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.Encoding + "\" " + std::to_string(c.Body.size()) + " bytes");
    TContentDecoder decoder(c.Encoding);
    const std::string out = DecodeInPieces(decoder, c.Body, 3, 4);
    EXPECT_EQ(decoder.Whole(), c.Whole);
    // A failing stream may have given some output before the damage showed, so only whole bodies
    // have their text compared.
    if (c.Whole) {
      EXPECT_EQ(out, c.Body.empty() ? "" : page);
    }
  }
}

TEST(ContentDecoder, AsksForWhatItDecodes) {
  // `compress` and `zstd`, which the cases above expect to fail, must stay out of this list.
  EXPECT_STREQ(AcceptedContentEncodings(), "gzip, deflate, br");
}

}  // namespace
}  // namespace pv::platform
