// The reader over the corpus (throughput in page bytes), over pages built to defeat a naive
// reader (compare the time at N and at 4N), and the tag and entity look-ups.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "html/Entities.h"
#include "html/HtmlReader.h"
#include "html/HtmlTags.h"
#include "platform/CodePage.h"
#include "tests/support/Corpus.h"
#include "tests/support/TempFiles.h"

namespace {

using pv::html::THtmlReader;
using pv::html::TReaderEvent;

struct Page {
  size_t bytes;
  std::u16string text;
};

const std::vector<Page>& CorpusPages() {
  static const std::vector<Page> pages = [] {
    std::vector<Page> out;
    for (const auto& path : pv::testsupport::CorpusPages()) {
      const std::string bytes = pv::testsupport::ReadFileBytes(path.string());
      out.push_back({bytes.size(), pv::platform::WidenSystem(bytes)});
    }
    return out;
  }();
  return pages;
}

struct Sink {
  size_t sum = 0;
  void Take(THtmlReader& r) { sum += r.NodeName().size() + r.NodeValue().size(); }
};

size_t ReadToEnd(const std::u16string& text) {
  THtmlReader reader;
  Sink sink;
  const TReaderEvent e = TReaderEvent::Bind<Sink, &Sink::Take>(&sink);
  reader.OnAttributeEnd = reader.OnAttributeStart = reader.OnCDataSection = reader.OnComment = e;
  reader.OnDocType = reader.OnStartTagEnd = reader.OnStartTag = reader.OnEndTag = e;
  reader.OnEntityReference = reader.OnText = e;
  reader.SetSourceText(text);
  while (reader.Read()) {
  }
  return sink.sum;
}

void BM_ReadCorpus(benchmark::State& state) {
  const auto& pages = CorpusPages();
  if (pages.empty()) {
    state.SkipWithError(pv::testsupport::kNoCorpus);
    return;
  }
  size_t bytes = 0;
  for (const Page& p : pages) bytes += p.bytes;
  for (auto _ : state) {
    for (const Page& p : pages) benchmark::DoNotOptimize(ReadToEnd(p.text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["pages"] = static_cast<double>(pages.size());
}
BENCHMARK(BM_ReadCorpus)->Unit(benchmark::kMillisecond);

// Constructs that fail and are re-read as text, repeated: each would rescan the rest of the
// page if searches were not remembered.
std::u16string Hostile(int kind, size_t n) {
  static const char16_t* const units[] = {
      u"<!-- ",               // comments that never close
      u"<![CDATA[ ",          // CDATA sections that never close
      u"</a ",                // end tags without '>'
      u"<!DOCTYPEa",          // document types whose name runs on
      u"<!DOCTYPE a \"x\" ",  // document types without '>'
      u"&ab",                 // references without ';'
      u"<a b=\"",             // attribute values that never close
  };
  std::u16string out;
  const std::u16string unit = units[kind];
  while (out.size() < n) out += unit;
  return out;
}

void BM_ReadHostile(benchmark::State& state) {
  const std::u16string text = Hostile(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(ReadToEnd(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadHostile)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {100'000, 400'000}})
    ->ArgNames({"kind", "n"})
    ->Unit(benchmark::kMillisecond);

void BM_LookupTag(benchmark::State& state) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < pv::html::HtmlTagList.Count(); ++i) {
    names.emplace_back(pv::html::HtmlTagList.Item(i).Name);
  }
  for (const char16_t* miss : {u"H1", u"blink", u"nav", u"section", u"", u"zzz"}) names.emplace_back(miss);
  for (auto _ : state) {
    int32_t sum = 0;
    for (const auto& n : names) sum += pv::html::HtmlTagList.LookupTag(n).Number;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_LookupTag);

void BM_LookupEntity(benchmark::State& state) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < pv::html::EntityList.Count(); ++i) {
    const std::string n = pv::html::EntityList.Item(i).Name;
    names.emplace_back(n.begin(), n.end());
  }
  for (const char16_t* miss : {u"apos", u"AMP", u"", u"nbspx"}) names.emplace_back(miss);
  for (auto _ : state) {
    unsigned sum = 0;
    for (const auto& n : names) sum += pv::html::LookupEntity(std::u16string_view(n));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_LookupEntity);

}  // namespace

BENCHMARK_MAIN();
