/*
 * Measures the physics cost of 1000 moving trigger boxes over 100 fixed trigger pads, first on a
 * bare PhysicsWorld and then through scene objects with colliders, plus single raycasts into the
 * same bodies. Each benchmark builds its own scene, with mover poses for 120 frames worked out
 * before timing starts. The two stepping loops walk through those poses by frame index and wrap,
 * so every 120th frame sends the movers back to where they began.
 */
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cmath>
#include <cstring>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/physics_world.h"
#include "platform/services.h"
#include "platform/settings_store.h"

namespace finlines {
namespace {

constexpr int kStaticCount = 100;
constexpr int kMovingCount = 1000;
constexpr int kFrames = 120;  // poses are precomputed so the loop measures physics only
constexpr float kTank = 20.0f;

// Bodies and poses are matched by index alone: statics[i] goes with staticPoses[i], and movers[m]
// with entry m of each frame, so both must be added in the same order.
struct BoxScene {
  PhysicsWorld world;
  std::vector<BodyId> statics;
  std::vector<BoxPose> staticPoses;
  std::vector<BodyId> movers;
  std::vector<std::vector<BoxPose>> moverFrames;  // [frame][mover]
};

BodyId AddTrigger(PhysicsWorld& world, const BoxPose& pose) {
  BodyDesc desc;
  desc.pose = pose;
  desc.trigger = true;
  return world.Add(desc);
}

// A 10x10 grid of 1-unit trigger pads spread over the tank floor.
void AddStatics(BoxScene& scene) {
  for (int i = 0; i < kStaticCount; ++i) {
    BoxPose pose;
    // Pad 37 is column 7, row 3: x = 7 * 2 - 9 = 5 and z = 3 * 2 - 9 = -3. Centres 2 apart leave
    // 1-unit gaps between pads.
    pose.position = {(i % 10) * 2.0f - 9.0f, 0.0f, (i / 10) * 2.0f - 9.0f};
    pose.halfExtents = {0.5f, 1.0f, 0.5f};
    scene.staticPoses.push_back(pose);
    scene.statics.push_back(AddTrigger(scene.world, pose));
  }
}

// Fish-sized boxes swimming on turning loops that keep crossing the pads.
BoxPose MoverPose(int mover, int frame) {
  const float phase = mover * 0.7f;
  // An angle in radians. The rate is 0.5 to 1.1 radians per second by index modulo 7, so mover 3
  // has gone 0.8 past its phase at frame 60.
  const float t = frame * (1.0f / 60.0f) * (0.5f + (mover % 7) * 0.1f) + phase;
  const float radius = 2.0f + (mover % 13) * 0.5f;
  const glm::vec3 centre{std::sin(phase * 3.1f) * 5.0f, 0.0f, std::cos(phase * 1.7f) * 5.0f};
  BoxPose pose;
  pose.position = centre + glm::vec3(std::cos(t) * radius, std::sin(t * 2.0f) * 1.5f, std::sin(t) * radius);
  // Centres lie up to 5 from the middle on x and z and radii reach 8, so a loop could stretch to
  // 13; the clamp holds it at 10.
  pose.position = glm::clamp(pose.position, glm::vec3(-kTank / 2), glm::vec3(kTank / 2));
  // Turning by -t points the box's long z axis along (-sin t, 0, cos t), its direction of travel
  // on the circle.
  pose.rotation = glm::angleAxis(-t, glm::vec3(0, 1, 0));
  pose.halfExtents = {0.15f, 0.1f, 0.3f};
  pose.center = {0.0f, 0.0f, 0.05f};
  return pose;
}

void AddMovers(BoxScene& scene) {
  scene.moverFrames.assign(kFrames, std::vector<BoxPose>(kMovingCount));
  for (int f = 0; f < kFrames; ++f) {
    for (int m = 0; m < kMovingCount; ++m) scene.moverFrames[f][m] = MoverPose(m, f);
  }
  for (int m = 0; m < kMovingCount; ++m)
    scene.movers.push_back(AddTrigger(scene.world, scene.moverFrames[0][m]));
}

void BM_MovingTriggersOverStaticTriggers(benchmark::State& state) {
  BoxScene scene;
  AddStatics(scene);
  AddMovers(scene);
  int frame = 0;
  std::size_t entries = 0;
  for (auto _ : state) {
    frame = (frame + 1) % kFrames;
    for (int i = 0; i < kStaticCount; ++i) scene.world.Update(scene.statics[i], scene.staticPoses[i]);
    const std::vector<BoxPose>& poses = scene.moverFrames[frame];
    for (int m = 0; m < kMovingCount; ++m) scene.world.Update(scene.movers[m], poses[m]);
    entries += scene.world.FindContacts().size();
  }
  state.counters["new_contacts_per_frame"] =
      benchmark::Counter(static_cast<double>(entries) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MovingTriggersOverStaticTriggers)->Unit(benchmark::kMicrosecond);

void BM_RaycastAcrossTank(benchmark::State& state) {
  BoxScene scene;
  AddStatics(scene);
  AddMovers(scene);
  int i = 0;
  for (auto _ : state) {
    const float x = (i++ % 100) * 0.2f - 10.0f;
    // The ray slants in z: at the pads' top, y = 1, it has reached z = -3 + 19 * 0.1 = -1.1,
    // within the pad row centred on -1. The movers stay at their frame 0 poses throughout.
    benchmark::DoNotOptimize(scene.world.Raycast({x, 20.0f, -3.0f}, {0.0f, -1.0f, 0.1f}, INFINITY));
  }
}
BENCHMARK(BM_RaycastAcrossTank)->Unit(benchmark::kMicrosecond);

// The same load through scene objects: collider sync from transforms, contact mapping and ordering.
void BM_SceneStepWithColliders(benchmark::State& state) {
  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  Engine engine(options, store, events);
  Scene& scene = engine.NewScene();
  for (int i = 0; i < kStaticCount; ++i) {
    SceneObject& pad = scene.CreateObject("pad");
    pad.transform().localPosition = {(i % 10) * 2.0f - 9.0f, 0.0f, (i / 10) * 2.0f - 9.0f};
    pad.transform().localScale = {1.0f, 2.0f, 1.0f};
    pad.AddComponent<BoxCollider>().isTrigger = true;
  }
  std::vector<Transform*> movers;
  for (int m = 0; m < kMovingCount; ++m) {
    SceneObject& fish = scene.CreateObject("fish");
    BoxCollider& collider = fish.AddComponent<BoxCollider>();
    collider.isTrigger = true;
    // Full edge lengths, twice the half extents that MoverPose gives, because only position and
    // rotation are copied from its poses below.
    collider.size = {0.3f, 0.2f, 0.6f};
    collider.center = {0.0f, 0.0f, 0.05f};
    movers.push_back(&fish.transform());
  }
  std::vector<std::vector<BoxPose>> frames(kFrames, std::vector<BoxPose>(kMovingCount));
  for (int f = 0; f < kFrames; ++f) {
    for (int m = 0; m < kMovingCount; ++m) frames[f][m] = MoverPose(m, f);
  }
  std::vector<Contact> began;
  int frame = 0;
  for (auto _ : state) {
    frame = (frame + 1) % kFrames;
    for (int m = 0; m < kMovingCount; ++m) {
      movers[m]->localPosition = frames[frame][m].position;
      movers[m]->localRotation = frames[frame][m].rotation;
    }
    began.clear();
    // The physics step is called directly instead of through Engine::Step, so the figure covers
    // collider work and the pose copies above.
    scene.physics().Step(1.0f / 60.0f, began);
    benchmark::DoNotOptimize(began.data());
  }
}
BENCHMARK(BM_SceneStepWithColliders)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace finlines

FINLINES_BENCHMARK_MAIN()
