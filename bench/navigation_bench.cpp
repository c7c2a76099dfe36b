// Cost of one navigation frame for a tank full of wandering agents.
// Prints JSON unless --benchmark_format is given.

#include "platform/nav_crowd.h"

#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace finlines {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kFloorTop = -0.553f;
constexpr float kHalfWidth = 1.5f;
constexpr float kHalfLength = 4.15f;
constexpr int kWarmUpFrames = 120;

// A fixed generator keeps every run walking the same paths.
class Lcg {
 public:
  float Uniform(float lo, float hi) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    const float unit = static_cast<float>(state_ >> 40) / static_cast<float>(1ULL << 24);
    return lo + (hi - lo) * unit;
  }

 private:
  std::uint64_t state_ = 12345;
};

NavMesh TankFloor() {
  std::vector<glm::vec3> verts;
  std::vector<int> tris;
  AppendBoxTop({0.0f, kFloorTop - 0.05f, 0.0f}, {2 * kHalfWidth, 0.1f, 2 * kHalfLength}, verts, tris);
  return NavMesh::Build(verts, tris, NavSettings{});
}

// Agents small enough that a thousand leave room to move in the tank.
struct Tank {
  explicit Tank(int agents) : crowd(mesh) {
    NavAgentParams params;
    params.radius = 0.05f;
    for (int i = 0; i < agents; ++i) ids.push_back(crowd.AddAgent(RandomPoint(), params));
    for (int i = 0; i < kWarmUpFrames; ++i) Frame();
  }

  glm::vec3 RandomPoint() {
    return {random.Uniform(-kHalfWidth, kHalfWidth), kFloorTop, random.Uniform(-kHalfLength, kHalfLength)};
  }

  // What a wandering game does: a new reachable point for every agent that
  // has arrived, found by projecting random candidates onto the mesh.
  void Wander() {
    for (int id : ids) {
      if (crowd.HasPath(id)) continue;
      for (int attempt = 0; attempt < 30; ++attempt) {
        if (const auto point = mesh.NearestPoint(RandomPoint(), 1.0f)) {
          crowd.SetDestination(id, *point);
          break;
        }
      }
    }
  }

  void Frame() {
    Wander();
    crowd.Update(kStep);
  }

  NavMesh mesh = TankFloor();
  NavCrowd crowd;
  std::vector<int> ids;
  Lcg random;
};

void BM_CrowdUpdate(benchmark::State& state) {
  Tank tank(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    tank.Wander();
    state.ResumeTiming();
    tank.crowd.Update(kStep);
  }
  state.counters["agents"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CrowdUpdate)->Arg(20)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_WanderingFrame(benchmark::State& state) {
  Tank tank(static_cast<int>(state.range(0)));
  for (auto _ : state) tank.Frame();
  state.counters["agents"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_WanderingFrame)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_NearestPoint(benchmark::State& state) {
  const NavMesh mesh = TankFloor();
  Lcg random;
  for (auto _ : state) {
    const glm::vec3 p{random.Uniform(-2.0f, 2.0f), random.Uniform(-1.5f, 0.5f), random.Uniform(-5.0f, 5.0f)};
    benchmark::DoNotOptimize(mesh.NearestPoint(p, 1.0f));
  }
}
BENCHMARK(BM_NearestPoint);

}  // namespace
}  // namespace finlines

FINLINES_BENCHMARK_MAIN()
