// The engine's frame beside a hand-written loop doing exactly the same work over plain arrays, in one
// run. Each of N objects, every frame of a fixed 1/60 s step:
// - moves by its velocity times the frame time; leaving the box x in [-1.35, 1.61], z in [-3.9, 4.37]
//   it is mirrored back inside across the side it crossed and that velocity component flips (no clamp);
//   start positions are seeded random in the box, velocities seeded random speeds in 0.5-2.0 in random
//   directions in the xz plane;
// - scales from 1.0 to 1.2 and back over 1 s each way with a sine in-out easing, the tween restarted
//   from its completion callback;
// - runs a 0.5 s repeating timer whose callback counts.
// The engine does it as a game would: three behaviours per object (a frame tick, a timed task, a tween
// restarted from its callback). After 60 warm-up frames of each, rounds of 600 timed frames alternate
// between the loop and the engine, so both see the same machine; each reports the median round's CPU
// time of this thread and, apart, its wall time, in ns per object per frame, and `ratio_cpu` is the
// engine's CPU time over the loop's. The two must end in the same place (positions, scales, counts), or
// the benchmark reports an error. Run pinned to one core:
//   taskset -c 3 build/bench/core_bench
#include <benchmark/benchmark.h>

#include <time.h>
#include "bench_main.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "app/game_types.h"
#include "platform/behaviour.h"
#include "platform/easing.h"
#include "platform/engine.h"

namespace finlines {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kWarmUpFrames = 60;
constexpr int kTimedFrames = 600;
constexpr int kRounds = 5;
constexpr Vec2 kBoxX{-1.35f, 1.61f};
constexpr Vec2 kBoxZ{-3.9f, 4.37f};
constexpr float kLowScale = 1.0f;
constexpr float kHighScale = 1.2f;
constexpr float kTweenSeconds = 1.0f;
constexpr float kTimerSeconds = 0.5f;

// Mirrors a coordinate that left [lo, hi] back inside; flips its velocity component.
inline void Bounce(float& p, float& v, Vec2 range) {
  if (p < range.x) {
    p = 2.0f * range.x - p;
    v = -v;
  } else if (p > range.y) {
    p = 2.0f * range.y - p;
    v = -v;
  }
}

struct Start {
  Vec3 position;
  Vec3 velocity;
};

std::vector<Start> Starts(int n) {
  Random random(7);
  std::vector<Start> starts(static_cast<size_t>(n));
  for (Start& s : starts) {
    s.position = {random.Range(kBoxX.x, kBoxX.y), 0.0f, random.Range(kBoxZ.x, kBoxZ.y)};
    float speed = random.Range(0.5f, 2.0f);
    float angle = random.Range(0.0f, 6.2831853f);
    s.velocity = {speed * std::cos(angle), 0.0f, speed * std::sin(angle)};
  }
  return starts;
}

// What both must agree on at the end.
struct Outcome {
  double positionSum = 0.0;
  double scaleSum = 0.0;
  long long counted = 0;
};

// --- the hand-written loop ---

struct Plain {
  Vec3 position;
  Vec3 velocity;
  float scale = kLowScale;
  float from = kLowScale;
  float to = kHighScale;
  double tweenStart = 0.0;
  double timerDue = 0.0;
  int count = 0;
};

class HandLoop {
 public:
  explicit HandLoop(const std::vector<Start>& starts) {
    objects_.reserve(starts.size());
    for (const Start& s : starts) {
      Plain p;
      p.position = s.position;
      p.velocity = s.velocity;
      p.timerDue = kTimerSeconds;
      objects_.push_back(p);
    }
  }

  void Frame(float dt) {
    clock_.time += static_cast<double>(dt);
    const double now = clock_.time;
    for (Plain& o : objects_) {
      o.position.x += o.velocity.x * dt;
      o.position.z += o.velocity.z * dt;
      Bounce(o.position.x, o.velocity.x, kBoxX);
      Bounce(o.position.z, o.velocity.z, kBoxZ);
      if (clock_.Reached(o.timerDue)) {
        ++o.count;
        o.timerDue = now + kTimerSeconds;
      }
      bool done = clock_.Reached(o.tweenStart + kTweenSeconds);
      float t = done ? 1.0f : static_cast<float>((now - o.tweenStart) / kTweenSeconds);
      float eased = -(std::cos(3.14159265f * t) - 1.0f) / 2.0f;
      o.scale = o.from * (1.0f - eased) + o.to * eased;
      if (done) {  // the completion callback: the same tween the other way, from now
        std::swap(o.from, o.to);
        o.tweenStart = now;
      }
    }
  }

  Outcome Result() const {
    Outcome out;
    for (const Plain& o : objects_) {
      out.positionSum += static_cast<double>(o.position.x + o.position.z);
      out.scaleSum += static_cast<double>(o.scale);
      out.counted += o.count;
    }
    return out;
  }

 private:
  FrameClock clock_;
  std::vector<Plain> objects_;
};

// --- the engine ---

class Bouncer : public Behaviour {
 public:
  Vec3 velocity{0.0f};
  void Update() {
    Transform& t = transform();
    float dt = deltaTime();
    t.localPosition.x += velocity.x * dt;
    t.localPosition.z += velocity.z * dt;
    Bounce(t.localPosition.x, velocity.x, kBoxX);
    Bounce(t.localPosition.z, velocity.z, kBoxZ);
  }
};

class Counter : public Behaviour {
 public:
  int count = 0;
  void Start() { StartTask(Count()); }
  Task Count() {
    for (;;) {
      co_await Seconds{kTimerSeconds};
      ++count;
    }
  }
};

class Pulser : public Behaviour {
 public:
  bool up = true;
  void Start() { Pulse(); }
  void Pulse() {
    Handle<Pulser> self(this);
    tweens()
        .Scale(gameObject(), up ? kHighScale : kLowScale, kTweenSeconds)
        .SetEase(Ease::InOutSine)
        .OnComplete([self] {
          Pulser& p = *self;
          p.up = !p.up;
          p.Pulse();
        });
  }
};

class EngineWorld {
 public:
  explicit EngineWorld(const std::vector<Start>& starts) : engine_(EngineOptions{}, store_, events_) {
    RegisterType<Bouncer>("Bouncer");
    RegisterType<Counter>("Counter");
    RegisterType<Pulser>("Pulser");
    Scene& scene = engine_.NewScene("bench");
    for (const Start& s : starts) {
      SceneObject& o = scene.CreateObject("o");
      o.transform().localPosition = s.position;
      o.AddComponent<Bouncer>().velocity = s.velocity;
      o.AddComponent<Counter>();
      o.AddComponent<Pulser>();
    }
  }
  // The engine's first frame only starts the behaviours: the loop begins at what it leaves.
  void Frame(float dt) { engine_.Step(dt); }

  Outcome Result() {
    Outcome out;
    for (const auto& o : engine_.scene().objects()) {
      const Transform& t = o->transform();
      out.positionSum += static_cast<double>(t.localPosition.x + t.localPosition.z);
      out.scaleSum += static_cast<double>(t.localScale.x);
      out.counted += o->GetComponent<Counter>()->count;
    }
    return out;
  }

 private:
  MemorySettingsStore store_;
  MemoryEventSink events_;
  Engine engine_;
};

struct Round {
  double cpu = 0.0;
  double wall = 0.0;
};

template <class World>
Round TimeFrames(World& world, int frames) {
  double cpu = ThreadCpuSeconds();
  auto wall = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) world.Frame(kStep);
  return {ThreadCpuSeconds() - cpu,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count()};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool Agree(const Outcome& a, const Outcome& b) {
  auto close = [](double x, double y) { return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x)); };
  return a.counted == b.counted && close(a.positionSum, b.positionSum) && close(a.scaleSum, b.scaleSum);
}

void EngineBesideLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Start> starts = Starts(n);
  HandLoop loop(starts);
  EngineWorld world(starts);
  world.Frame(0.0f);
  TimeFrames(loop, kWarmUpFrames);
  TimeFrames(world, kWarmUpFrames);
  std::vector<double> loopCpu, loopWall, engineCpu, engineWall;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      Round l = TimeFrames(loop, kTimedFrames);
      Round e = TimeFrames(world, kTimedFrames);
      loopCpu.push_back(l.cpu);
      loopWall.push_back(l.wall);
      engineCpu.push_back(e.cpu);
      engineWall.push_back(e.wall);
    }
  }
  if (!Agree(loop.Result(), world.Result())) {
    state.SkipWithError("the engine and the loop did not end in the same place");
    return;
  }
  const double perObjectFrame = 1e9 / (static_cast<double>(n) * kTimedFrames);
  state.counters["loop_cpu_ns"] = Median(loopCpu) * perObjectFrame;
  state.counters["loop_wall_ns"] = Median(loopWall) * perObjectFrame;
  state.counters["engine_cpu_ns"] = Median(engineCpu) * perObjectFrame;
  state.counters["engine_wall_ns"] = Median(engineWall) * perObjectFrame;
  state.counters["ratio_cpu"] = Median(engineCpu) / Median(loopCpu);
  state.counters["ratio_wall"] = Median(engineWall) / Median(loopWall);
}

BENCHMARK(EngineBesideLoop)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace finlines

FINLINES_BENCHMARK_MAIN()
