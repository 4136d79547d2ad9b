/*
 * Compresses test bodies in memory: zlib output is gathered piece by piece through a fixed buffer,
 * brotli output goes in one call into a string sized for the worst case.
 */
#include "tests/support/Compressed.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace pv::testsupport {

std::string Deflated(const std::string& data, int windowBits, std::size_t copies) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib refuses windowBits " + std::to_string(windowBits));
  std::string out;
  char buffer[65536];
  for (std::size_t i = 0; i < copies; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    // Only the last copy ends the stream: with 3 copies, i = 0 and 1 pass Z_NO_FLUSH and i = 2
    // passes Z_FINISH.
    const int flush = i + 1 == copies ? Z_FINISH : Z_NO_FLUSH;
    int result;
    // A completely filled buffer may mean more output is pending, so deflate runs again.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      result = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }
  deflateEnd(&z);
  return out;
}

std::string Brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("the brotli encoder refuses the data");
  // The encoder has replaced the capacity in size with the bytes written.
  out.resize(size);
  return out;
}

}  // namespace pv::testsupport
