// A check run over 200 pages from the local test server, every page changed since its
// snapshot and every prompt answered No at once: pages per second and the CPU time of the
// run's worker thread per page (the comparing and prompting; the downloads may run in threads
// of their own). A second benchmark makes 20 of the 200 pages answer only after 2 s, on one
// host or spread over ten (127.0.0.2 … 127.0.0.11): the run's wall time.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRunHost.h"
#include "platform/Cancel.h"
#include "tests/support/EventLoop.h"
#include "tools/testserver/TestServer.h"
#include "watch/CheckCycle.h"
#include "watch/PageStore.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPages = 200;

using BenchHost = pv::bench::TBenchRunHost;

// A page of a few kilobytes: a title, a list, a table and paragraphs; `version` changes a
// few of its lines.
std::string Page(int page, int version) {
  std::string html = "<html><head><title>Page " + std::to_string(page) + "</title></head><body>";
  html += "<h1>News of page " + std::to_string(page) + "</h1><ul>";
  for (int i = 0; i < 20; ++i)
    html += "<li>Item " + std::to_string(i) + " of page " + std::to_string(page) + "</li>";
  html += "</ul><table>";
  for (int r = 0; r < 10; ++r) {
    html += "<tr><td>Row " + std::to_string(r) + "</td><td>" + std::to_string(r * page) + "</td></tr>";
  }
  html += "</table>";
  for (int p = 0; p < 20; ++p) {
    html += "<p>Paragraph " + std::to_string(p) + ": the quick brown fox jumps over the lazy dog";
    if (p % 5 == 0) html += " &mdash; edition " + std::to_string(version);
    html += ".</p>";
  }
  return html + "</body></html>";
}

void BM_CheckRun200Pages(benchmark::State& state) {
  pv::testserver::TestServer server;
  const fs::path dataDir = fs::temp_directory_path() / ("pv-cycle-bench-" + std::to_string(getpid()));
  fs::remove_all(dataDir);
  fs::create_directories(dataDir);
  {
    BenchHost host;
    pv::watch::TPageStore store(dataDir.string());
    store.StartUp();
    for (int p = 0; p < kPages; ++p) {
      const std::string path = "/page/p" + std::to_string(p);
      server.SetPage(path, Page(p, 0));
      store.AddPage(server.Url(path));
    }
    pv::watch::TCheckCycle cycle(store, host);
    // The first run only saves the snapshots.
    cycle.chtimTimer();
    host.WaitStarts(1);

    int version = 0;
    double cpu = 0;
    long prompts = 0;
    for (auto _ : state) {
      state.PauseTiming();
      ++version;
      for (int p = 0; p < kPages; ++p) server.SetPage("/page/p" + std::to_string(p), Page(p, version));
      while (cycle.Running()) std::this_thread::yield();
      const long starts = host.Starts();
      const long promptsBefore = host.Prompts();
      state.ResumeTiming();

      if (!cycle.chtimTimer()) {
        state.SkipWithError("no run started");
        break;
      }
      host.WaitStarts(starts + 1);
      cpu += host.RunCpu();
      prompts += host.Prompts() - promptsBefore;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["pages/s"] = benchmark::Counter(kPages * runs, benchmark::Counter::kIsRate);
    state.counters["cpu_us/page"] = runs > 0 ? cpu / runs / kPages * 1e6 : 0;
    state.counters["prompts/run"] = runs > 0 ? static_cast<double>(prompts) / runs : 0;
    cycle.Shutdown();
  }
  fs::remove_all(dataDir);
}
BENCHMARK(BM_CheckRun200Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Pages come in blocks of ten on one host, the first page of each block slow.
void BM_CheckRunWithSlowPages(benchmark::State& state) {
  const int hosts = static_cast<int>(state.range(0));
  constexpr auto kSlow = std::chrono::seconds(2);
  std::vector<std::string> addresses;
  for (int h = 0; h < 10; ++h) addresses.push_back("127.0.0." + std::to_string(2 + h));
  pv::testserver::TestServer server({}, 0, addresses);
  const fs::path dataDir = fs::temp_directory_path() / ("pv-cycle-bench-slow-" + std::to_string(getpid()));
  fs::remove_all(dataDir);
  fs::create_directories(dataDir);
  {
    BenchHost host;
    pv::watch::TPageStore store(dataDir.string());
    store.StartUp();
    for (int p = 0; p < kPages; ++p) {
      const std::string path = "/page/p" + std::to_string(p);
      server.SetPage(path, Page(p, 0));
      store.AddPage(hosts == 1 ? server.Url(path) : server.UrlAt(addresses[(p / 10) % hosts], path));
    }
    pv::watch::TCheckCycle cycle(store, host);
    cycle.chtimTimer();  // the snapshots, at full speed
    host.WaitStarts(1);
    for (int p = 0; p < kPages; p += 10) server.SetDelay("/page/p" + std::to_string(p), kSlow);

    int version = 0;
    long prompts = 0;
    for (auto _ : state) {
      state.PauseTiming();
      ++version;
      for (int p = 0; p < kPages; ++p) server.SetPage("/page/p" + std::to_string(p), Page(p, version));
      while (cycle.Running()) std::this_thread::yield();
      const long starts = host.Starts();
      const long promptsBefore = host.Prompts();
      server.ResetPeaks();
      state.ResumeTiming();

      if (!cycle.chtimTimer()) {
        state.SkipWithError("no run started");
        break;
      }
      host.WaitStarts(starts + 1);
      prompts += host.Prompts() - promptsBefore;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["prompts/run"] = runs > 0 ? static_cast<double>(prompts) / runs : 0;
    state.counters["peak_transfers"] = static_cast<double>(server.PeakOpenRequests());
    cycle.Shutdown();
  }
  fs::remove_all(dataDir);
}
BENCHMARK(BM_CheckRunWithSlowPages)
    ->ArgName("hosts")
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
