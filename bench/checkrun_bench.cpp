// Check runs over corpus pages served by the test server in a process of its own, so that the
// run's CPU time (getrusage of this process) is the plug-in's alone: 200 and 2,000 pages, each
// a corpus page (page p is corpus page p mod 28), either unchanged since its snapshot or with
// five new paragraphs at every run (every prompt answered No at once, so every snapshot is
// written again); all on one host name, which a run downloads from at most two at a time, or
// spread over eight (page p on 127.0.0.(1 + p mod 8)), as a list of many sites is. Counters: pages/s (wall),
// cpu_us/page (all threads of this process), and the warm PageToLines CPU time of the same pages, measured in
// the same process after the runs, with the ratio of the two; with changed pages, the time from a run's start
// to its first prompt. bench/checkrun.sh runs it on one core and on eight.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRunHost.h"
#include "html/PageText.h"
#include "platform/Cancel.h"
#include "tests/support/Corpus.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempFiles.h"
#include "tools/testserver/TestServer.h"
#include "watch/CheckCycle.h"
#include "watch/PageStore.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string>& Corpus() {
  return pv::testsupport::CorpusPageBytes();
}

// Page p at a version: the corpus page, and from version 1 on five paragraphs of that version
// before it (the parser puts them in the body).
std::string Body(int page, int version) {
  const std::string& base = Corpus()[static_cast<std::size_t>(page) % Corpus().size()];
  if (version == 0) return base;
  std::string extra;
  for (int k = 0; k < 5; ++k)
    extra += "<p>Edition " + std::to_string(version) + ", note " + std::to_string(k) + " of page " +
             std::to_string(page) + "</p>";
  return extra + base;
}

std::string PagePath(int page) {
  return "/page/p" + std::to_string(page);
}

// The host names besides 127.0.0.1.
std::vector<std::string> Hosts(int hosts) {
  std::vector<std::string> names;
  for (int h = 2; h <= hosts; ++h) names.push_back("127.0.0." + std::to_string(h));
  return names;
}

// The server's process: serves every page at version 0, then moves all pages to the next
// version at each byte it reads and answers with one byte; ends when its pipe closes.
class ServerProcess {
 public:
  ServerProcess(int pages, int hosts) {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      Serve(pages, hosts, toChild[0], toParent[1]);
      _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    to_ = toChild[1];
    from_ = toParent[0];
    if (read(from_, &port_, sizeof port_) != sizeof port_) port_ = 0;
  }
  ~ServerProcess() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  int Port() const { return port_; }
  bool NextVersion() {
    const char c = 'v';
    char answer = 0;
    return write(to_, &c, 1) == 1 && read(from_, &answer, 1) == 1;
  }

 private:
  static void Serve(int pages, int hosts, int in, int out) {
    pv::testserver::TestServer server({}, 0, Hosts(hosts));
    for (int p = 0; p < pages; ++p) server.SetPage(PagePath(p), Body(p, 0));
    const int port = server.Port();
    if (write(out, &port, sizeof port) != sizeof port) return;
    char c;
    for (int version = 1; read(in, &c, 1) == 1; ++version) {
      for (int p = 0; p < pages; ++p) server.SetPage(PagePath(p), Body(p, version));
      if (write(out, &c, 1) != 1) return;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1, port_ = 0;
};

using BenchHost = pv::bench::TBenchRunHost;

double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ThreadCpu() {
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
}

// Warm PageToLines of the run's pages at their last version, CPU seconds per page.
double PageToLinesCpu(int pages, int version) {
  std::vector<std::string> bodies;
  for (int p = 0; p < pages; ++p) bodies.push_back(Body(p, version));
  double best = 0;
  for (int pass = 0; pass < 3; ++pass) {
    const double start = ThreadCpu();
    for (const std::string& body : bodies) {
      std::vector<std::string> lines;
      pv::html::PageToLines(body, lines, "text/html");
      benchmark::DoNotOptimize(lines.data());
    }
    const double cpu = ThreadCpu() - start;
    if (pass == 1 || cpu < best) best = cpu;  // pass 0 warms up
  }
  return best / pages;
}

void BM_CheckRunCorpus(benchmark::State& state) {
  if (Corpus().empty()) {
    state.SkipWithError(pv::testsupport::kNoCorpus);
    return;
  }
  const int pages = static_cast<int>(state.range(0));
  const bool changed = state.range(1) != 0;
  const int hosts = static_cast<int>(state.range(2));
  ServerProcess server(pages, hosts);
  if (server.Port() == 0) {
    state.SkipWithError("the server process did not start");
    return;
  }
  pv::testsupport::TTempDir dataDir("pv-checkrun-bench");
  BenchHost host;
  pv::watch::TPageStore store(dataDir.Path());
  store.StartUp();
  for (int p = 0; p < pages; ++p)
    store.AddPage("http://127.0.0." + std::to_string(1 + p % hosts) + ":" + std::to_string(server.Port()) +
                  PagePath(p));
  pv::watch::TCheckCycle cycle(store, host);
  cycle.chtimTimer();  // the first run only saves the snapshots
  host.WaitStarts(1);

  int version = 0;
  double cpu = 0, firstPrompt = 0;
  long prompts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (changed) {
      ++version;
      if (!server.NextVersion()) {
        state.SkipWithError("the server process stopped");
        break;
      }
    }
    while (cycle.Running()) std::this_thread::yield();
    const long starts = host.Starts();
    const long promptsBefore = host.Prompts();
    const double cpuBefore = ProcessCpu();
    host.MarkRunStart();
    state.ResumeTiming();

    if (!cycle.chtimTimer()) {
      state.SkipWithError("no run started");
      break;
    }
    host.WaitStarts(starts + 1);
    cpu += ProcessCpu() - cpuBefore;
    prompts += host.Prompts() - promptsBefore;
    firstPrompt += host.FirstPromptSeconds();
  }
  cycle.Shutdown();
  const double runs = static_cast<double>(state.iterations());
  const double perPage = runs > 0 ? cpu / runs / pages : 0;
  const double convert = PageToLinesCpu(pages, version);
  state.counters["pages/s"] = benchmark::Counter(pages * runs, benchmark::Counter::kIsRate);
  state.counters["cpu_us/page"] = perPage * 1e6;
  state.counters["ptl_us/page"] = convert * 1e6;
  state.counters["cpu/ptl"] = convert > 0 ? perPage / convert : 0;
  state.counters["prompts/run"] = runs > 0 ? static_cast<double>(prompts) / runs : 0;
  if (changed) state.counters["first_prompt_ms"] = runs > 0 ? firstPrompt / runs * 1e3 : 0;
}
BENCHMARK(BM_CheckRunCorpus)
    ->ArgNames({"pages", "changed", "hosts"})
    ->Args({200, 0, 1})
    ->Args({200, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CheckRunCorpus)
    ->ArgNames({"pages", "changed", "hosts"})
    ->Args({2000, 0, 1})
    ->Args({2000, 1, 1})
    ->Args({2000, 0, 8})
    ->Args({2000, 1, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
