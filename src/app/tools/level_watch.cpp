#include "app/tools/level_watch.h"

#include <set>

#include <nlohmann/json.hpp>

#include "app/probe_engine.h"
#include "platform/engine.h"
#include "platform/game_data_file.h"
#include "platform/scene.h"
#include "platform/scene_file.h"

namespace finlines {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The whole text, or the reason it cannot be read (a change as well: the reload then names it). A NUL
// byte first keeps a reason apart from any text, which could not hold one and load.
std::string ReadWhole(const fs::path& file, const fs::path& assets) {
  try {
    return ReadGameDataFile(file, &assets);
  } catch (const SceneError& e) {
    return std::string(1, '\0') + e.what();
  }
}

Json ReadJson(const fs::path& file, const fs::path& assets) {
  return ParseBoundedJson(ReadWhole(file, assets)).value_or(Json());
}

// Reads the candidate with an engine of its own and fresh templates, so a broken file never reaches the
// running level. Throws SceneError.
void CheckLoads(const fs::path& assets, int buildIndex) {
  ProbeEngine probe(assets);
  LoadBuildScene(*probe, buildIndex);
}

}  // namespace

LevelWatcher::LevelWatcher(Engine& engine) : engine_(engine) {
  if (engine_.hasScene()) buildIndex_ = engine_.scene().buildIndex();
  seen_ = ReadFiles();
}

std::vector<fs::path> LevelWatcher::LevelFiles() const {
  AssetLibrary& assets = engine_.assets();
  if (buildIndex_ < 0 || buildIndex_ >= assets.sceneCount()) return {};
  std::vector<fs::path> files{assets.ScenePath(buildIndex_)};
  std::set<std::string> names, done;
  CollectReferences(ReadJson(files[0], assets.root()), '#', names);
  while (!names.empty()) {
    std::string name = *names.begin();
    names.erase(names.begin());
    if (!done.insert(name).second) continue;
    fs::path file = assets.root() / "templates" / (name + ".json");
    std::error_code ec;
    // The link itself: a broken or looping one is watched (and named when the level reloads).
    if (!fs::exists(fs::symlink_status(file, ec))) continue;  // an inline template of the scene
    files.push_back(file);
    CollectReferences(ReadJson(file, assets.root()), '#', names);
  }
  return files;
}

std::map<fs::path, std::string> LevelWatcher::ReadFiles() const {
  std::map<fs::path, std::string> texts;
  for (const fs::path& file : LevelFiles()) texts[file] = ReadWhole(file, engine_.assets().root());
  return texts;
}

bool LevelWatcher::Poll() {
  // The game moved to another level: watch its files from now on.
  int running = engine_.hasScene() ? engine_.scene().buildIndex() : -1;
  if (running != buildIndex_) {
    buildIndex_ = running;
    seen_ = ReadFiles();
    error_.clear();
    return false;
  }
  std::map<fs::path, std::string> now = ReadFiles();
  if (now == seen_) return false;
  seen_ = std::move(now);
  return Reload();
}

bool LevelWatcher::Reload() {
  try {
    CheckLoads(engine_.assets().root(), buildIndex_);
  } catch (const SceneError& e) {
    error_ = e.what();
    return false;
  }
  engine_.assets().ForgetTemplates();
  engine_.OpenScene(buildIndex_);
  error_.clear();
  return true;
}

}  // namespace finlines
