#pragma once
// What the fuzz targets do with one input; the regression test replays kept findings through the same code.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/game_types.h"
#include "app/tools/script.h"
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

// A save file from anyone: its bytes become the store file (an input starting with 'W' is split into the
// file and a write-ahead log beside it), then it is opened as the game opens it (a file that is not a
// store is moved aside), written, reopened and read back. Every input must end in a working store that
// holds what was there plus the writes.
inline void RunStoreInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path dir = [] {
    // In memory where there is one: every write of the store is fsynced, which on a disk costs more
    // than the rest of an input.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "finlines-store-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    static const std::filesystem::path made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return made;
  }();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    std::filesystem::remove_all(entry, ignored);
  const std::filesystem::path file = dir / "save.db";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty() && bytes[0] == 'W') {
    const size_t half = (bytes.size() + 1) / 2;
    std::ofstream(file, std::ios::binary) << bytes.substr(1, half - 1);
    std::ofstream(file.string() + "-wal", std::ios::binary) << bytes.substr(half);
  } else {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  std::vector<std::pair<std::string, int32_t>> before;
  {
    std::string notice;
    auto store = SqliteSettingsStore::Open(file, &notice);
    before = store->All();
    store->SetInt("money", 42);
    store->SetInt("fuzz", -1);
  }
  std::map<std::string, int32_t, std::less<>> expected(before.begin(), before.end());
  expected["money"] = 42;
  expected["fuzz"] = -1;
  std::string notice;
  const auto again = SqliteSettingsStore::Open(file, &notice);
  const auto after = again->All();
  if (!notice.empty() || std::map<std::string, int32_t, std::less<>>(after.begin(), after.end()) != expected)
    std::abort();  // the writes or the earlier content were lost
}

}  // namespace finlines::fuzz
