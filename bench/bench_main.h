#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <string>
#include <vector>

namespace finlines {

// The CPU time this thread has run, in seconds: beside wall time, the figure a loaded machine disturbs
// least.
inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs the registered benchmarks with JSON output unless --benchmark_format is given, so scripts can
// collect the figures.
inline int RunBenchmarks(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string json = "--benchmark_format=json";
  bool formatGiven = false;
  for (int i = 1; i < argc; ++i)
    formatGiven = formatGiven || std::strncmp(argv[i], "--benchmark_format", 18) == 0;
  if (!formatGiven) args.push_back(json.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace finlines

#define FINLINES_BENCHMARK_MAIN()               \
  int main(int argc, char** argv) {             \
    return finlines::RunBenchmarks(argc, argv); \
  }
