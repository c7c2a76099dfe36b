#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services.h"

namespace finlines {

class Engine;
class Scene;
class SettingsStore;
class SceneObject;
class DebugLog;

// The state dump: one JSON document with sorted keys and numbers rounded to fixed steps, so the same
// run gives the same bytes. docs/command-line.md lists its sections.

// One object as the dump and the trace show it: placement in world terms, layer, and every component with
// each field its type's descriptor declares.
nlohmann::json DumpObject(const SceneObject& object);
// The running scene's part: scene, labels, objects, level, shop, fish. Taken before the scene ends.
nlohmann::json DumpScene(const Scene& scene);
// The part that outlives the scene: time, store, events, log. Taken after the scene has ended, so the
// saves made while it closed are in it.
void AddServiceState(nlohmann::json& dump, double time, const SettingsStore& store,
                     const std::vector<ServiceEvent>& events, const DebugLog& log);
// The document as written: two-space indentation and a final newline.
std::string FormatDump(const nlohmann::json& dump);
// Throws std::runtime_error naming the file when it cannot be written.
void WriteDump(const nlohmann::json& dump, const std::filesystem::path& file);

}  // namespace finlines
