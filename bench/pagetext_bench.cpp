// PageToLines over the corpus pages (bytes in, lines out), beside two HTML
// parsers that only parse (libxml2 in recover mode, gumbo) on the same bytes;
// and the hostile pages at N and 4N.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "html/DomCore.h"
#include "html/Formatter.h"
#include "html/HtmlParser.h"
#include "html/PageText.h"
#include "tests/support/Corpus.h"
#include "tests/support/HostilePages.h"
#include "tests/support/TempFiles.h"

namespace {

const std::vector<std::string>& CorpusPages() {
  return pv::testsupport::CorpusPageBytes();
}

// Without a corpus the corpus benchmarks report why instead of timing nothing.
bool SkipWithoutCorpus(benchmark::State& state) {
  if (!CorpusPages().empty()) return false;
  state.SkipWithError(pv::testsupport::kNoCorpus);
  return true;
}

int64_t CorpusBytes() {
  int64_t total = 0;
  for (const std::string& page : CorpusPages()) total += static_cast<int64_t>(page.size());
  return total;
}

void BM_PageToLines_Corpus(benchmark::State& state) {
  if (SkipWithoutCorpus(state)) return;
  for (auto _ : state) {
    for (const std::string& page : CorpusPages()) {
      std::vector<std::string> lines;
      pv::html::PageToLines(page, lines);
      benchmark::DoNotOptimize(lines.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_PageToLines_Corpus)->Unit(benchmark::kMillisecond);

// The two halves of PageToLines on the same pages: parsing as PageToLines parses (the bytes as
// they are where the code page allows), then formatting the whole text alone (the documents
// are parsed once, outside the timing), so the formatter's share shows.
void BM_ParseOnly_Corpus(benchmark::State& state) {
  if (SkipWithoutCorpus(state)) return;
  for (auto _ : state) {
    for (const std::string& page : CorpusPages()) {
      pv::html::THtmlParser parser;
      const std::unique_ptr<pv::html::TDocument> document = parser.ParseBytes(page);
      benchmark::DoNotOptimize(document.get());
    }
  }
  state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_ParseOnly_Corpus)->Unit(benchmark::kMillisecond);

void BM_FormatOnly_Corpus(benchmark::State& state) {
  if (SkipWithoutCorpus(state)) return;
  std::vector<std::unique_ptr<pv::html::TDocument>> documents;
  for (const std::string& page : CorpusPages()) {
    pv::html::THtmlParser parser;
    documents.push_back(parser.ParseBytes(page));  // the pages outlive the documents
  }
  for (auto _ : state) {
    for (const auto& document : documents) {
      pv::html::TTextFormatter formatter;
      const std::u16string text = formatter.FormatDocument(*document);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_FormatOnly_Corpus)->Unit(benchmark::kMillisecond);

void BM_LibXml2_Corpus(benchmark::State& state) {
  if (SkipWithoutCorpus(state)) return;
  xmlInitParser();
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  for (auto _ : state) {
    for (const std::string& page : CorpusPages()) {
      htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, nullptr, options);
      benchmark::DoNotOptimize(doc);
      xmlFreeDoc(doc);
    }
  }
  state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_LibXml2_Corpus)->Unit(benchmark::kMillisecond);

void BM_Gumbo_Corpus(benchmark::State& state) {
  if (SkipWithoutCorpus(state)) return;
  for (auto _ : state) {
    for (const std::string& page : CorpusPages()) {
      GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      benchmark::DoNotOptimize(output);
      gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
  }
  state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_Gumbo_Corpus)->Unit(benchmark::kMillisecond);

// Hostile page kind (index into AllHostileKinds) and size; each kind runs at N
// and 4N.
void BM_PageToLines_Hostile(benchmark::State& state) {
  const auto kind = pv::testsupport::AllHostileKinds[static_cast<size_t>(state.range(0))];
  const std::string page = pv::testsupport::MakeHostilePage(kind, static_cast<size_t>(state.range(1)));
  state.SetLabel(pv::testsupport::HostileKindName(kind));
  for (auto _ : state) {
    std::vector<std::string> lines;
    // Without the memory budget, which stops the largest of them: the cost, not the stop, is
    // what is timed here.
    pv::html::PageToLines(page, lines, SIZE_MAX);
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}

// N per kind: the size each adversarial case names, and 4N. At a quarter of it the big text
// still fits the last-level cache and 4N/N would show the cache, not the method.
void HostileArgs(benchmark::internal::Benchmark* b) {
  const int64_t n[] = {1'000'000, 200'000, 20'000'000, 100'000, 100'000};
  static_assert(std::size(n) == pv::testsupport::AllHostileKinds.size());
  for (int64_t kind = 0; kind < static_cast<int64_t>(std::size(n)); ++kind) {
    b->Args({kind, n[kind]});
    b->Args({kind, 4 * n[kind]});
  }
}
BENCHMARK(BM_PageToLines_Hostile)->Apply(HostileArgs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
