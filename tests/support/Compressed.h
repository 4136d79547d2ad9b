// Bodies compressed as servers send them, for the tests of the decoding of answers.
#pragma once

#include <cstddef>
#include <string>

namespace pv::testsupport {

// `copies` times `data` in one zlib stream: windowBits 31 gives gzip, 15 the zlib format that
// HTTP calls deflate, -15 bare deflate data. Throws std::runtime_error when zlib refuses.
std::string Deflated(const std::string& data, int windowBits, std::size_t copies = 1);

// `data` as brotli. Throws std::runtime_error when the encoder refuses.
std::string Brotli(const std::string& data);

}  // namespace pv::testsupport
