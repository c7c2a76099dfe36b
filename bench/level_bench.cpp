// The real game, headless, on the real assets:
// - LevelFrame/N: level 2 (shark and UI) with N fish respawned from the store (up to the level's cap of
//   200), wandering on the navigation mesh with the crowd's avoidance as the levels use it; the cost of
//   one frame of everything but drawing (manual time: wall time of Engine::Step), and per fish; beside it
//   `cpu_ms`, the mean CPU time of the stepping thread per frame, which other programs on the machine
//   disturb less than wall time, and `wall_ms`, the mean wall time per frame. Every tenth
//   frame, outside the measured time, the distance from each fish to its nearest neighbour on the floor: the
//   smallest, the mean and the share of fish within one agent radius of another tell how well the crowd
//   keeps fish apart.
// - StartToFirstLevelFrame: in this process, from opening the session (store, event log, scene check) on
//   the boot scene until the first frame of the level it opens has run.
// - ProcessToFirstLevelFrame: the executable run for one frame of level 1, start to exit.
// - PeakMemory/N: the executable on level 2 with N fish for 10 simulated seconds, one process each; its
//   peak resident set.
// - SettingsWrite: one durable write of the SQLite store; median and 99th percentile of 3000.
// Run: build/bench/level_bench --benchmark_format=json (docs/performance.md lists the figures).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include "bench_main.h"
#include "tank_top_up.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_types.h"
#include "app/options.h"
#include "app/save_location.h"
#include "app/session.h"
#include "level/game_manager.h"
#include "level/tank_spawn_area.h"
#include "platform/engine.h"
#include "platform/settings_store.h"

extern char** environ;

namespace finlines {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBenchLevel = 2;
constexpr float kStep = 1.0f / 60.0f;

fs::path ScratchDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("finlines-bench-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The executable sits beside this program's folder: <build>/bench/level_bench, <build>/src/app/finlines.
fs::path GameBinary() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "app" / "finlines";
}

constexpr double kFishRadius = 0.1;  // the fish templates' navigation agent radius

struct Spacing {
  double nearest = INFINITY;
  double sum = 0.0;
  int64_t count = 0;
  int64_t crowded = 0;  // within one radius of another fish
};

void MeasureSpacing(Engine& engine, Spacing& spacing) {
  std::vector<Vec3> at;
  for (const ObjectRef& fish : engine.scene().FindActiveWithTag("fish"))
    at.push_back(fish->transform().position());
  for (size_t i = 0; i < at.size(); ++i) {
    double nearest = INFINITY;
    for (size_t j = 0; j < at.size(); ++j) {
      if (j != i)
        nearest = std::min(nearest, static_cast<double>(std::hypot(at[i].x - at[j].x, at[i].z - at[j].z)));
    }
    if (!std::isfinite(nearest)) continue;
    spacing.nearest = std::min(spacing.nearest, nearest);
    spacing.sum += nearest;
    ++spacing.count;
    if (nearest < kFishRadius) ++spacing.crowded;
  }
}

void LevelFrame(benchmark::State& state) {
  const auto fish = static_cast<int32_t>(state.range(0));
  RegisterGameTypes();
  MemorySettingsStore store;
  store.SetInt("lvl1Fish", fish);  // the respawn makes fish - 1 besides the scene's own
  MemoryEventSink events;
  EngineOptions options;
  options.assetsDir = ResolveAssetsDir(AppOptions{});
  Engine engine(options, store, events);
  engine.OpenScene(kBenchLevel);
  for (int i = 0; i < 120; ++i) {  // past the start and every fish's first route search
    engine.Step(kStep);
    TopUp(engine, fish);
  }
  double worst = 0.0;
  double cpuSeconds = 0.0;
  double wallSeconds = 0.0;
  Spacing spacing;
  int64_t frame = 0;
  for (auto _ : state) {
    const double cpuBegin = ThreadCpuSeconds();
    Clock::time_point begin = Clock::now();
    engine.Step(kStep);
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    cpuSeconds += ThreadCpuSeconds() - cpuBegin;
    wallSeconds += seconds;
    state.SetIterationTime(seconds);
    worst = std::max(worst, seconds * 1000.0);
    if (++frame % 10 == 0) MeasureSpacing(engine, spacing);
    TopUp(engine, fish);
  }
  state.counters["fish"] = LiveFish(engine);
  const auto frames = static_cast<double>(std::max<int64_t>(frame, 1));
  state.counters["cpu_ms"] = cpuSeconds * 1000.0 / frames;
  state.counters["wall_ms"] = wallSeconds * 1000.0 / frames;
  state.counters["worst_frame_ms"] = worst;
  state.counters["nearest_min_m"] = spacing.nearest;
  const auto samples = static_cast<double>(std::max<int64_t>(spacing.count, 1));
  state.counters["nearest_mean_m"] = spacing.sum / samples;
  state.counters["within_radius_share"] = static_cast<double>(spacing.crowded) / samples;
  state.counters["per_fish"] = benchmark::Counter(static_cast<double>(state.iterations()) * fish,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// A level holds at most 200 fish.
BENCHMARK(LevelFrame)
    ->Arg(20)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(600)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void StartToFirstLevelFrame(benchmark::State& state) {
  fs::path dir = ScratchDir("start");
  std::ostringstream err;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    AppOptions options;
    options.save = dir / "save.db";
    state.ResumeTiming();
    std::unique_ptr<AppSession> session = OpenSession(options, err);
    Engine& engine = *session->engine;
    while (engine.scene().buildIndex() == 0) engine.Step(kStep);
    engine.Step(kStep);  // the level's first frame
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}
BENCHMARK(StartToFirstLevelFrame)->Iterations(20)->Unit(benchmark::kMillisecond);

struct ChildRun {
  int status = -1;
  double seconds = 0.0;
  long maxRssKb = 0;
};

ChildRun RunGame(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string binary = GameBinary().string();
  argv.push_back(binary.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ChildRun run;
  Clock::time_point begin = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    struct rusage usage {};
    ::wait4(pid, &run.status, 0, &usage);
    run.maxRssKb = usage.ru_maxrss;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

void ProcessToFirstLevelFrame(benchmark::State& state) {
  fs::path dir = ScratchDir("process");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / "save.db");
    state.ResumeTiming();
    ChildRun run = RunGame({"--headless", "--level", "1", "--fps", "60", "--seconds", "0.0167", "--save",
                            (dir / "save.db").string()});
    if (run.status != 0) {
      state.SkipWithError("the game did not run");
      break;  // the loop may not pause the timer again after an error
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(ProcessToFirstLevelFrame)->Iterations(20)->Unit(benchmark::kMillisecond);

void PeakMemory(benchmark::State& state) {
  fs::path dir = ScratchDir("memory");
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / "save.db");
    {
      std::unique_ptr<SqliteSettingsStore> store = SqliteSettingsStore::Open(dir / "save.db", nullptr);
      store->SetInt("lvl1Fish", static_cast<int32_t>(state.range(0)));
    }
    state.ResumeTiming();
    ChildRun run = RunGame({"--headless", "--level", std::to_string(kBenchLevel), "--seconds", "10", "--save",
                            (dir / "save.db").string()});
    if (run.status != 0) {
      state.SkipWithError("the game did not run");
      break;  // the loop may not pause the timer again after an error
    }
    peak = std::max(peak, run.maxRssKb);
  }
  state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1024.0;
  fs::remove_all(dir);
}
BENCHMARK(PeakMemory)->Arg(100)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond);

void SettingsWrite(benchmark::State& state) {
  fs::path dir = ScratchDir("store");
  std::unique_ptr<SqliteSettingsStore> store = SqliteSettingsStore::Open(dir / "save.db", nullptr);
  const char* const keys[] = {"money", "lvl1Fish", "lvl2Fish", "levelNumber"};
  std::vector<double> micros;
  int32_t value = 0;
  for (auto _ : state) {
    Clock::time_point begin = Clock::now();
    store->SetInt(keys[value % 4], value);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    ++value;
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
  store.reset();
  fs::remove_all(dir);
}
BENCHMARK(SettingsWrite)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace finlines

FINLINES_BENCHMARK_MAIN()
