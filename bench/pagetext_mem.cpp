// Peak memory of one PageToLines call, for `/usr/bin/time -v` or on its own:
//
//   pagetext_mem FILE                  a page from a file
//   pagetext_mem --corpus MB           corpus pages concatenated until the page holds MB MiB
//   pagetext_mem --repeat UNIT MB      UNIT (such as "<p>x") repeated to MB MiB
//   pagetext_mem --hostile KIND N      a hostile page (KIND as HostileKindName gives it)
//
// Prints the page size, the resident peak before the call (the page is in
// memory then) and after it, and the growth as a multiple of the page size.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "html/MemoryBudget.h"
#include "html/PageText.h"
#include "tests/support/Corpus.h"
#include "tests/support/HostilePages.h"
#include "tests/support/TempFiles.h"

namespace {

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

std::string ReadFile(const std::filesystem::path& path) {
  return pv::testsupport::ReadFileBytes(path.string());
}

int Usage() {
  std::fprintf(stderr, "usage: pagetext_mem FILE | --corpus MB | --repeat UNIT MB | --hostile KIND N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string page;
  if (argc == 2) {
    page = ReadFile(argv[1]);
  } else if (argc == 3 && std::strcmp(argv[1], "--corpus") == 0) {
    const size_t target = std::strtoul(argv[2], nullptr, 10) * 1024 * 1024;
    const std::vector<std::filesystem::path> paths = pv::testsupport::CorpusPages();
    if (paths.empty()) {
      std::fprintf(stderr, "pagetext_mem: %s\n", pv::testsupport::kNoCorpus);
      return 2;
    }
    // Room for the whole page first: a page grown by doubling would leave its old copies in
    // the peak before the call and hide what the call itself costs.
    size_t total = 0, count = 0;
    while (total < target) {
      const uintmax_t size = std::filesystem::file_size(paths[count++ % paths.size()]);
      if (size == 0 && count >= paths.size() && total == 0) return Usage();
      total += static_cast<size_t>(size);
    }
    page.reserve(total);
    for (size_t i = 0; i < count; ++i) {
      std::ifstream in(paths[i % paths.size()], std::ios::binary);
      page.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  } else if (argc == 4 && std::strcmp(argv[1], "--repeat") == 0) {
    const std::string unit = argv[2];
    const size_t size = std::strtoul(argv[3], nullptr, 10) * 1024 * 1024;
    if (unit.empty()) return Usage();
    page.reserve(size);
    while (page.size() < size) page.append(unit, 0, std::min(unit.size(), size - page.size()));
  } else if (argc == 4 && std::strcmp(argv[1], "--hostile") == 0) {
    bool found = false;
    for (auto kind : pv::testsupport::AllHostileKinds) {
      if (std::strcmp(pv::testsupport::HostileKindName(kind), argv[2]) == 0) {
        page = pv::testsupport::MakeHostilePage(kind, std::strtoul(argv[3], nullptr, 10));
        found = true;
      }
    }
    if (!found) return Usage();
  } else {
    return Usage();
  }
  if (page.empty()) return Usage();

  const long before = PeakKiB();
  std::vector<std::string> lines;
  bool skipped = false;
  try {
    pv::html::PageToLines(page, lines);
  } catch (const pv::html::TMemoryBudgetExceeded&) {
    skipped = true;  // the check of such a page ends as an error
  }
  const long after = PeakKiB();
  const double pageKiB = static_cast<double>(page.size()) / 1024.0;
  std::printf(
      "page %.1f KiB, %s; peak RSS before %ld KiB, after %ld "
      "KiB; growth %.2fx page, peak %.2fx page\n",
      pageKiB, skipped ? "over the budget" : (std::to_string(lines.size()) + " lines").c_str(), before, after,
      static_cast<double>(after - before) / pageKiB, static_cast<double>(after) / pageKiB);
  return 0;
}
