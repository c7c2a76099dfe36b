// The scene builder on the real game, headless, on the real assets:
// - SceneBuild/N: level 6 with N fish respawned from the store (up to the level's cap of 200), on a
//   phone-sized canvas (412x915); the cost of one SceneBuilder::Build (the list the frame draws, the
//   fish's level labels placed), with the game stepped between builds outside the measured time. Beside
//   the manual wall time, `cpu_ms`, the mean CPU time of the building thread per build, and `labels`, the
//   level labels the last build showed.
// Run: build/bench/scene_builder_bench --benchmark_format=json (docs/performance.md lists the figures).
// For instructions: valgrind --tool=callgrind --toggle-collect='finlines::render::SceneBuilder::Build*'
//   build/bench/scene_builder_bench --benchmark_filter=SceneBuild/200 --benchmark_min_time=1x
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>

#include "app/game_types.h"
#include "app/options.h"
#include "app/save_location.h"
#include "bench_main.h"
#include "draw/font_atlas.h"
#include "draw/mesh_catalogue.h"
#include "draw/scene_builder.h"
#include "level/game_manager.h"
#include "level/tank_spawn_area.h"
#include "platform/engine.h"
#include "platform/settings_store.h"
#include "tank_top_up.h"

namespace finlines {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBenchLevel = 6;
constexpr float kStep = 1.0f / 60.0f;

std::int64_t LabelsShown(const render::SceneBuilder& builder) {
  std::int64_t shown = 0;
  for (const render::LaidOut& box : builder.Layout()) shown += box.kind == render::LaidOut::Kind::WorldText;
  return shown;
}

void SceneBuild(benchmark::State& state) {
  const auto fish = static_cast<int32_t>(state.range(0));
  RegisterGameTypes();
  MemorySettingsStore store;
  store.SetInt("lvl1Fish", fish);
  MemoryEventSink events;
  EngineOptions options;
  options.assetsDir = ResolveAssetsDir(AppOptions{});
  Engine engine(options, store, events);
  engine.screenSize = {412.0f, 915.0f};
  engine.OpenScene(kBenchLevel);
  render::MeshStore meshes;
  const render::FontAtlas font = render::FontAtlas::Load(render::kDefaultFontPath);
  render::SceneBuilder builder(meshes, font);
  for (int i = 0; i < 120; ++i) {  // past the start and the scene's fade
    engine.Step(kStep);
    TopUp(engine, fish);
    builder.Build(engine, 915.0f);
  }
  double cpuSeconds = 0.0;
  std::int64_t builds = 0;
  for (auto _ : state) {
    const double cpuBegin = ThreadCpuSeconds();
    const Clock::time_point begin = Clock::now();
    benchmark::DoNotOptimize(&builder.Build(engine, 915.0f));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    cpuSeconds += ThreadCpuSeconds() - cpuBegin;
    ++builds;
    engine.Step(kStep);
    TopUp(engine, fish);
  }
  state.counters["fish"] = LiveFish(engine);
  state.counters["labels"] = static_cast<double>(LabelsShown(builder));
  state.counters["cpu_ms"] = cpuSeconds * 1000.0 / static_cast<double>(std::max<std::int64_t>(builds, 1));
}
// A level holds at most 200 fish.
BENCHMARK(SceneBuild)
    ->Arg(20)
    ->Arg(150)
    ->Arg(200)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace finlines

FINLINES_BENCHMARK_MAIN()
