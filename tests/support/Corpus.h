// The folder of real web pages that some tests and benchmarks read. It is the build's cache
// variable PV_CORPUS_DIR (by default ../shared/corpus/pages beside the checkout, when that
// exists); a build without one skips those tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pv::testsupport {

// The corpus folder, or an empty path when the build has none.
std::filesystem::path CorpusDir();

// The regular files of the corpus folder, sorted by name; empty without a corpus.
std::vector<std::filesystem::path> CorpusPages();

// The bytes of those pages, in the same order, read once for the process; empty without a
// corpus.
const std::vector<std::string>& CorpusPageBytes();

// Why a test or a benchmark did not run: no corpus was configured.
inline constexpr const char* kNoCorpus =
    "no page corpus: configure with -DPV_CORPUS_DIR=<folder of .html pages> to run this";

}  // namespace pv::testsupport
