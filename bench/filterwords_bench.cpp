// Filter words against many lines: the matcher (all words in one pass over a line) beside the
// word-by-word search it replaces, and a whole FindChanges with a filter file near its 1 MiB
// limit (100,000 words) against 200,000 new lines, and the wait for a stop request during one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Cancel.h"
#include "watch/ChangeDetector.h"
#include "watch/FilterWords.h"

namespace {

using Lines = std::vector<std::string>;

// Words of 6 to 12 letters and digits that hardly ever occur in the lines, as a long list of
// names a user pastes would be.
Lines Words(std::size_t n) {
  std::mt19937 random(7);
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  Lines words(n);
  for (auto& word : words) {
    word.resize(6 + random() % 7);
    for (char& c : word) c = letters[random() % letters.size()];
  }
  return words;
}

// Lines of about 70 bytes, each one different.
Lines PageLines(std::size_t n) {
  Lines lines;
  lines.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Item %07zu: the quick brown fox jumps over the lazy dog, price %zu EUR",
                  i, i * 7919 % 100000);
    lines.emplace_back(buf);
  }
  return lines;
}

void BM_Matcher(benchmark::State& state) {
  const Lines words = Words(static_cast<std::size_t>(state.range(0)));
  const Lines lines = PageLines(static_cast<std::size_t>(state.range(1)));
  std::size_t filtered = 0;
  for (auto _ : state) {
    const pv::watch::TFilterWords matcher(words);
    filtered = 0;
    for (const auto& line : lines) filtered += matcher.Filters(line) ? 1 : 0;
    benchmark::DoNotOptimize(filtered);
  }
  state.counters["filtered"] = static_cast<double>(filtered);
}
BENCHMARK(BM_Matcher)
    ->Args({1000, 20000})
    ->Args({100000, 20000})
    ->Args({100000, 200000})
    ->Unit(benchmark::kMillisecond);

// The search the matcher replaced: every word looked for in every line.
void BM_WordByWord(benchmark::State& state) {
  Lines words = Words(static_cast<std::size_t>(state.range(0)));
  for (auto& word : words) word = pv::platform::LowerAscii(word);
  const Lines lines = PageLines(static_cast<std::size_t>(state.range(1)));
  std::size_t filtered = 0;
  for (auto _ : state) {
    filtered = 0;
    for (const auto& line : lines) {
      const std::string lower = pv::platform::LowerAscii(line);
      for (const auto& word : words) {
        if (lower.find(word) != std::string::npos) {
          ++filtered;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(filtered);
  }
  state.counters["filtered"] = static_cast<double>(filtered);
}
BENCHMARK(BM_WordByWord)->Args({1000, 20000})->Unit(benchmark::kMillisecond);

// A whole check's comparison: no old line matches, every new line goes through the words.
void BM_FindChangesWithALargeFilterFile(benchmark::State& state) {
  const Lines words = Words(100000);
  const Lines newLines = PageLines(static_cast<std::size_t>(state.range(0)));
  const Lines oldLines = PageLines(1000);
  std::size_t added = 0;
  for (auto _ : state) {
    Lines out;
    benchmark::DoNotOptimize(pv::watch::FindChanges(oldLines, newLines, out, words));
    added = out.size();
  }
  state.counters["added"] = static_cast<double>(added);
}
BENCHMARK(BM_FindChangesWithALargeFilterFile)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// How long a stop request raised 100 ms into such a comparison (2,000,000 lines) takes to end
// it: what a quit waits for.
void BM_StopDuringAComparison(benchmark::State& state) {
  const Lines words = Words(100000);
  const Lines newLines = PageLines(2000000);
  for (auto _ : state) {
    pv::platform::CancelToken stop;
    Lines out;
    std::thread comparison([&] { pv::watch::FindChanges({}, newLines, out, words, &stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto raised = std::chrono::steady_clock::now();
    stop.Cancel();
    comparison.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - raised).count());
  }
}
BENCHMARK(BM_StopDuringAComparison)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
