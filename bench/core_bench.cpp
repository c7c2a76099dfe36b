// Frame cost of N objects, each doing the same work in three behaviours: a frame tick that moves it and
// bounces it inside the tank rectangle, a repeating 0.5 s task that counts, and a scale tween between 1.0
// and 1.2 over 1 s restarted from its completion callback. Reports ns per object per frame and the worst
// frame. Run: build/bench/core_bench --benchmark_format=json
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <algorithm>
#include <chrono>

#include "app/game_types.h"
#include "platform/behaviour.h"
#include "platform/engine.h"

namespace finlines {
namespace {

class Bouncer : public Behaviour {
 public:
  Vec3 velocity{0.7f, 0.0f, 1.3f};
  void Update() {
    Transform& t = transform();
    Vec3 p = t.localPosition + velocity * deltaTime();
    if (p.x < -1.35f || p.x > 1.61f) velocity.x = -velocity.x;
    if (p.z < -3.9f || p.z > 4.37f) velocity.z = -velocity.z;
    t.localPosition = glm::clamp(p, Vec3{-1.35f, -10.0f, -3.9f}, Vec3{1.61f, 10.0f, 4.37f});
  }
};

class Counter : public Behaviour {
 public:
  int count = 0;
  void Start() { StartTask(Count()); }
  Task Count() {
    for (;;) {
      ++count;
      co_await Seconds{0.5f};
    }
  }
};

class Pulser : public Behaviour {
 public:
  bool up = true;
  void Start() { Pulse(); }
  void Pulse() {
    Handle<Pulser> self(this);
    tweens().Scale(gameObject(), up ? 1.2f : 1.0f, 1.0f).OnComplete([self] {
      if (Pulser* p = self.get()) {
        p->up = !p->up;
        p->Pulse();
      }
    });
  }
};

void BM_Frame(benchmark::State& state) {
  RegisterType<Bouncer>("Bouncer");
  RegisterType<Counter>("Counter");
  RegisterType<Pulser>("Pulser");
  MemorySettingsStore store;
  MemoryEventSink events;
  Engine engine(EngineOptions{}, store, events);
  Scene& scene = engine.NewScene("bench");
  const int n = static_cast<int>(state.range(0));
  Random placement(7);
  for (int i = 0; i < n; ++i) {
    SceneObject& o = scene.CreateObject("o");
    o.transform().localPosition = {placement.Range(-1.35f, 1.61f), 0.0f, placement.Range(-3.9f, 4.37f)};
    o.AddComponent<Bouncer>();
    o.AddComponent<Counter>();
    o.AddComponent<Pulser>();
  }
  constexpr float kStep = 1.0f / 60.0f;
  for (int i = 0; i < 60; ++i) engine.Step(kStep);
  double worst = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < 600; ++i) {
      auto start = std::chrono::steady_clock::now();
      engine.Step(kStep);
      worst = std::max(
          worst, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
  }
  double frames = 600.0 * static_cast<double>(state.iterations());
  state.counters["ns_per_object_frame"] =
      benchmark::Counter(frames * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["worst_frame_ms"] = worst / 1e6;
}

BENCHMARK(BM_Frame)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace finlines

FINLINES_BENCHMARK_MAIN()
