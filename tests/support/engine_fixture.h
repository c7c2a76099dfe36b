#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/game_types.h"
#include "platform/behaviour.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/runner.h"

namespace finlines::testing {

// An engine on an in-memory store and event recorder, with every type registered, stepped at a fixed
// frame time (60 per second unless a test says otherwise).
class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() {
    RegisterGameTypes();
    options.assetsDir = FINLINES_SOURCE_DIR "/assets";
    engine = std::make_unique<Engine>(options, store, events);
  }

  Scene& scene() { return engine->scene(); }
  Scene& NewScene(const std::string& name = "test", int buildIndex = 1) {
    return engine->NewScene(name, buildIndex);
  }
  // Opens a scene from JSON text (a scene file's content) at once.
  Scene& OpenSceneText(const std::string& json, int buildIndex = 1) {
    engine->OpenSceneText(json, "test-scene.json", buildIndex);
    return engine->scene();
  }
  void Frames(int count) { FixedStepRunner(*engine, frameTime).Frames(count); }
  void RunSeconds(double seconds) { FixedStepRunner(*engine, frameTime).Seconds(seconds); }
  bool Logged(const std::string& line) const {
    for (const std::string& l : engine->log().lines()) {
      if (l == line) return true;
    }
    return false;
  }

  float frameTime = 1.0f / 60.0f;
  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  std::unique_ptr<Engine> engine;
};

// A level opened as the game opens it, seen through its main camera, with the pointer aimed at points in
// its world.
class PlayedLevelFixture : public EngineFixture {
 protected:
  void Open(int level) {
    engine->OpenScene(level);
    Frames(1);
    camera = scene().FindFirst<Camera>();
    ASSERT_NE(camera, nullptr);
  }
  void PointAt(Vec3 world) { engine->input().pointer.position = Vec2(camera->WorldToScreenPoint(world)); }

  Camera* camera = nullptr;
};

}  // namespace finlines::testing
