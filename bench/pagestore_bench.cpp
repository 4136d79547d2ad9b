// AddPage right after a load, when the generator's first numbers are all keys of listed pages:
// the search for a free key walks past every one of them. Its cost per listed page should stay
// flat as the list grows (one reading of the settings file, not one per number drawn).
// Recording a check's outcome: a page whose outcome stays as it was (the usual check) costs
// no file write, one whose outcome changes at every check costs one; their ratio is the point.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tests/support/TempFiles.h"
#include "watch/PageStore.h"

namespace {

using pv::watch::TCheckFailure;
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
// state.range(0): 0 the page keeps working, 1 it turns between working and refused at each check.
void BM_RecordOutcome(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  pv::testsupport::TTempDir dir("pv-outcome-bench");
  TKeyNumbers numbers;
  TPageStore store(dir.Path(), numbers);
  store.StartUp();
  store.AddPage("http://example.test/page");
  const std::string key = store.PageList().front().Key;
  std::int64_t now = 1'800'000'000;
  for (auto _ : state) {
    const bool fails = changing && (now & 1) != 0;
    const auto recorded =
        store.RecordOutcome(key, {fails ? TCheckFailure::kRefused : TCheckFailure::kNone, 0, {}}, now++);
    benchmark::DoNotOptimize(recorded);
  }
}

BENCHMARK(BM_RecordOutcome)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_AddPageAfterReload)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
