// FindChanges against as many old lines as new ones, with and without filter words, and the
// pairwise comparison it replaces (every new line against every old line with the collator).
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "watch/ChangeDetector.h"

namespace {

using Lines = std::vector<std::string>;

std::string LineText(std::size_t i) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Item %06zu: the quick brown fox jumps over the lazy dog, %zu", i,
                i * 7919 % 1000);
  return buf;
}

// One new line in ten is new; the others are old lines in another order and letter case.
struct Fixture {
  Lines oldLines, newLines, words;
  explicit Fixture(std::size_t n, bool filters) {
    oldLines.reserve(n);
    newLines.reserve(n);
    for (std::size_t i = 0; i < n; ++i) oldLines.push_back(LineText(i));
    for (std::size_t i = 0; i < n; ++i) {
      std::string line = i % 10 == 0 ? LineText(n + i) : LineText((i * 31) % n);
      if (i % 3 == 0) {
        for (char& c : line) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
      }
      newLines.push_back(std::move(line));
    }
    if (filters) {
      for (int w = 0; w < 20; ++w) words.push_back("word" + std::to_string(w));
      words.back() = "DOG, 7";  // hides about one line in ten
    }
  }
};

void BM_FindChanges(benchmark::State& state) {
  const Fixture f(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  std::size_t added = 0;
  for (auto _ : state) {
    Lines out;
    benchmark::DoNotOptimize(pv::watch::FindChanges(f.oldLines, f.newLines, out, f.words));
    added = out.size();
  }
  state.counters["added"] = static_cast<double>(added);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindChanges)
    ->ArgNames({"lines", "filters"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// What a literal reading does: each new line compared with the old lines until one matches.
void BM_PairwiseCompare(benchmark::State& state) {
  const Fixture f(static_cast<std::size_t>(state.range(0)), false);
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("", &status);
  if (U_FAILURE(status)) {
    state.SkipWithError("no collator");
    return;
  }
  ucol_setStrength(collator, UCOL_SECONDARY);
  std::vector<std::u16string> oldWide;
  for (const auto& line : f.oldLines) oldWide.push_back(pv::platform::WidenSystem(line));
  std::size_t added = 0;
  for (auto _ : state) {
    Lines out;
    for (const auto& line : f.newLines) {
      const std::u16string wide = pv::platform::WidenSystem(line);
      bool found = false;
      for (const auto& old : oldWide) {
        if (ucol_strcoll(collator, reinterpret_cast<const UChar*>(wide.data()),
                         static_cast<int32_t>(wide.size()), reinterpret_cast<const UChar*>(old.data()),
                         static_cast<int32_t>(old.size())) == UCOL_EQUAL) {
          found = true;
          break;
        }
      }
      if (!found) out.push_back(line);
    }
    added = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  ucol_close(collator);
  state.counters["added"] = static_cast<double>(added);
}
BENCHMARK(BM_PairwiseCompare)->ArgName("lines")->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindChanges)->ArgNames({"lines", "filters"})->Args({2000, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
