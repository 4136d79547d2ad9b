// AddPage right after a load, when the generator's first numbers are all keys of listed pages:
// the search for a free key walks past every one of them. Its cost per listed page should stay
// flat as the list grows (one reading of the settings file, not one per number drawn).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tests/support/TempFiles.h"
#include "watch/PageStore.h"

namespace {

using pv::watch::TKeyNumbers;
using pv::watch::TPageStore;

void BM_AddPageAfterReload(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  pv::testsupport::TTempDir dir("pv-store-bench");
  // The settings file of a plug-in that added `pages` pages in an earlier load.
  std::string ini = "[PAGINE]\r\n";
  {
    TKeyNumbers earlier;
    for (int i = 0; i < pages; ++i)
      ini +=
          "URL" + std::to_string(earlier.Next()) + "=http://example.test/page/" + std::to_string(i) + "\r\n";
  }
  const std::string file = dir / "Pagevigil.ini";
  for (auto _ : state) {
    state.PauseTiming();
    pv::testsupport::WriteFileBytes(file, ini);
    TKeyNumbers fresh;  // a new load of the library
    TPageStore store(dir.Path(), fresh);
    state.ResumeTiming();
    store.AddPage("http://example.test/new");
    benchmark::DoNotOptimize(store.PageList().size());
  }
  state.counters["per_listed_page"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddPageAfterReload)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
