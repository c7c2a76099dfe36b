#pragma once
// What the fuzz targets do with one input; the regression test replays kept findings through the same code.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/game_types.h"
#include "app/script.h"
#include "platform/engine.h"
#include "platform/scene_file.h"
#include "platform/services.h"
#include "platform/settings_store.h"

namespace finlines::fuzz {

constexpr float kStep = 1.0f / 60.0f;

// A fresh engine per input, so a finding never depends on the inputs before it.
struct FuzzEngine {
  FuzzEngine() : engine(Options(), store, events) {}
  static EngineOptions Options() {
    RegisterGameTypes();
    EngineOptions options;
    options.assetsDir = FINLINES_SOURCE_DIR "/assets";
    return options;
  }
  MemorySettingsStore store;
  MemoryEventSink events;
  Engine engine;
};

// A scene file: read, checked and, when accepted, run for a few frames (Awake, Start and the first
// ticks see every value the loader let through). A SceneError is the loader's answer to bad data.
inline void RunSceneInput(const uint8_t* data, size_t size) {
  FuzzEngine fuzz;
  try {
    fuzz.engine.OpenSceneText(std::string(reinterpret_cast<const char*>(data), size), "fuzz-scene.json", 1);
  } catch (const SceneError&) {
    return;
  }
  for (int i = 0; i < 3; ++i) fuzz.engine.Step(kStep);
  fuzz.engine.Shutdown();
}

// A small scene for scripts to act on: a camera, two tagged objects with colliders and a button.
inline constexpr const char* kScriptScene = R"({"objects": [
  {"name": "Main Camera", "tag": "MainCamera", "position": [0, 10, 0], "rotation": [90, 0, 0],
   "components": [{"type": "Camera"}]},
  {"name": "Fish", "tag": "fish", "components": [{"type": "BoxCollider"}]},
  {"name": "DropPoint", "tag": "dropPoint", "position": [1, 0, 1], "components": [{"type": "BoxCollider"}]},
  {"name": "Canvas", "components": [{"type": "UiRect"}],
   "children": [{"name": "AddFishButton", "components": [{"type": "UiRect"}, {"type": "Button"}]}]}
]})";

// An input script: read and, when accepted, played for two simulated seconds. A ScriptError is the
// reader's answer to bad data.
inline void RunScriptInput(const uint8_t* data, size_t size) {
  Script script;
  try {
    script = ParseScript(std::string(reinterpret_cast<const char*>(data), size), "fuzz-script.json");
  } catch (const ScriptError&) {
    return;
  }
  FuzzEngine fuzz;
  fuzz.engine.OpenSceneText(kScriptScene, "script-scene.json", 1);
  ScriptPlayer player(std::move(script));
  fuzz.engine.SetInputSource(&player);
  for (int i = 0; i < 120; ++i) fuzz.engine.Step(kStep);
  fuzz.engine.SetInputSource(nullptr);
}

}  // namespace finlines::fuzz
