/*
 * Lists the configured folder's files and loads their bytes through that same list, so both keep
 * one order.
 */
#include "tests/support/Corpus.h"

#include <algorithm>
#include <system_error>

#include "tests/support/TempFiles.h"

namespace pv::testsupport {

std::filesystem::path CorpusDir() {
  return std::filesystem::path(PV_CORPUS_DIR);
}

std::vector<std::filesystem::path> CorpusPages() {
  std::vector<std::filesystem::path> pages;
  const std::filesystem::path dir = CorpusDir();
  if (dir.empty()) return pages;
  std::error_code ec;
  // A folder that cannot be opened sets ec and yields the end iterator, so the list stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file()) pages.push_back(entry.path());
  // Directory iteration has no specified order.
  std::sort(pages.begin(), pages.end());
  return pages;
}

const std::vector<std::string>& CorpusPageBytes() {
  static const std::vector<std::string> bytes = [] {
    std::vector<std::string> result;
    for (const auto& path : CorpusPages()) result.push_back(ReadFileBytes(path.string()));
    return result;
  }();
  return bytes;
}

}  // namespace pv::testsupport
