/*
 * Finds the page files directly inside the folder the build configured, without descending into
 * subfolders.
 */
#include "tests/support/Corpus.h"

#include <algorithm>
#include <system_error>

namespace pv::testsupport {

std::filesystem::path CorpusDir() {
  return std::filesystem::path(PV_CORPUS_DIR);
}

std::vector<std::filesystem::path> CorpusPages() {
  std::vector<std::filesystem::path> pages;
  const std::filesystem::path dir = CorpusDir();
  if (dir.empty()) return pages;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file()) pages.push_back(entry.path());
  // Directory order is unspecified; sorting makes runs repeatable.
  std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace pv::testsupport
