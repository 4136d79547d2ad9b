// FindChanges against as many old lines as new ones, with and without filter words, and the
// pairwise comparison it replaces (every new line against every old line with the collator);
// on the corpus pages with a few new lines, by keys and pair by pair, which sets the point where
// FindChanges goes from one to the other.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <cstdio>
#include <string>
#include <vector>

#include "html/PageText.h"
#include "platform/CodePage.h"
#include "tests/support/Corpus.h"
#include "watch/ChangeDetector.h"

namespace {

using Lines = std::vector<std::string>;

std::string LineText(std::size_t i) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Item %06zu: the quick brown fox jumps over the lazy dog, %zu", i,
                i * 7919 % 1000);
  return buf;
}

// One new line in `every` is new; the others are old lines in another order and letter case.
// Accented lines end in an "é" (no line is ASCII then, and each differs from the others only
// past their common start "Item 00": a pair by pair comparison's worst case).
struct Fixture {
  Lines oldLines, newLines, words;
  explicit Fixture(std::size_t n, bool filters, bool accented = false, std::size_t every = 10) {
    oldLines.reserve(n);
    newLines.reserve(n);
    const auto text = [&](std::size_t i) { return accented ? LineText(i) + "\xC3\xA9" : LineText(i); };
    for (std::size_t i = 0; i < n; ++i) oldLines.push_back(text(i));
    for (std::size_t i = 0; i < n; ++i) {
      std::string line = i % every == 0 ? text(n + i) : text((i * 31) % n);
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

// Accented lines with one new line in `every`, by keys (1) or pair by pair (2): the cost of a
// key against a comparison on lines alike for their first characters.
void BM_FindChangesBy(benchmark::State& state) {
  const Fixture f(static_cast<std::size_t>(state.range(0)), false, true,
                  static_cast<std::size_t>(state.range(1)));
  const auto by = state.range(2) == 1 ? pv::watch::TMatchBy::kKeys : pv::watch::TMatchBy::kPairs;
  std::size_t keysMade = 0, comparisons = 0;
  for (auto _ : state) {
    pv::platform::LineKeys keys("");
    Lines out;
    benchmark::DoNotOptimize(pv::watch::FindChanges(f.oldLines, f.newLines, out, {}, nullptr, &keys, by));
    keysMade = keys.KeysMade();
    comparisons = keys.Comparisons();
  }
  state.counters["keys"] = static_cast<double>(keysMade);
  state.counters["pairs"] = static_cast<double>(comparisons);
}
BENCHMARK(BM_FindChangesBy)
    ->ArgNames({"lines", "every", "by"})
    ->ArgsProduct({{1000}, {1000, 100, 10}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindChanges)->ArgNames({"lines", "filters"})->Args({2000, 0})->Unit(benchmark::kMillisecond);

// Each corpus page's lines as its snapshot, and the same page with `added` new paragraphs of
// ASCII before it (as a changed page of bench/checkrun.sh looks), or with the first `added` of
// its lines outside printable ASCII given another letter's accent (so that every one misses
// and none is ASCII).
struct CorpusPair {
  Lines oldLines, newLines;
};

std::vector<CorpusPair> CorpusPairs(std::size_t added, bool accented) {
  std::vector<CorpusPair> pairs;
  for (const std::string& page : pv::testsupport::CorpusPageBytes()) {
    CorpusPair pair;
    pv::html::PageToLines(page, pair.oldLines, "text/html");
    pair.newLines = pair.oldLines;
    if (!accented) {
      Lines extra;
      for (std::size_t k = 0; k < added; ++k)
        extra.push_back("Edition 2, note " + std::to_string(k) + " of this page");
      pair.newLines.insert(pair.newLines.begin(), extra.begin(), extra.end());
    } else {
      std::size_t changed = 0;
      for (auto& line : pair.newLines) {
        if (changed == added) break;
        auto at = line.find("\xC3\xA9");  // é -> è
        if (at == std::string::npos) continue;
        line[at + 1] = '\xA8';
        ++changed;
      }
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

void BM_FindChangesCorpus(benchmark::State& state) {
  if (pv::testsupport::CorpusPageBytes().empty()) {
    state.SkipWithError(pv::testsupport::kNoCorpus);
    return;
  }
  const auto pairs = CorpusPairs(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  const auto by = state.range(2) == 0   ? pv::watch::TMatchBy::kChosen
                  : state.range(2) == 1 ? pv::watch::TMatchBy::kKeys
                                        : pv::watch::TMatchBy::kPairs;
  std::size_t keysMade = 0, comparisons = 0, added = 0;
  for (auto _ : state) {
    pv::platform::LineKeys keys("");
    added = 0;
    for (const auto& pair : pairs) {
      Lines out;
      pv::watch::FindChanges(pair.oldLines, pair.newLines, out, {}, nullptr, &keys, by);
      added += out.size();
    }
    keysMade = keys.KeysMade();
    comparisons = keys.Comparisons();
  }
  state.counters["added"] = static_cast<double>(added);
  state.counters["keys"] = static_cast<double>(keysMade);
  state.counters["pairs"] = static_cast<double>(comparisons);
}
// added lines, accented (0: ASCII paragraphs), by (0 chosen, 1 keys, 2 pairs)
BENCHMARK(BM_FindChangesCorpus)
    ->ArgNames({"added", "accented", "by"})
    ->ArgsProduct({{1, 5, 20, 100}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
