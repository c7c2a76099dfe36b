#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/field_codec.h"
#include "platform/json_file_error.h"
#include "platform/math.h"

namespace finlines {

class Engine;
class Scene;
class SceneObject;
struct TypeInfo;
struct FieldDesc;

// Limits on one scene or template file, far above what a level needs; beyond them the file is refused.
inline constexpr int kMaxObjectDepth = 64;  // a root object is at depth 1
inline constexpr int kMaxSceneObjects = 10000;
inline constexpr int kMaxSceneColliders = 256;

// Limits on what a scene or template grows to once every template it names is copied: a template counts
// once per field that names it, or as many times as the field's `copies` (the most fish a save may hold).
// A level at the most saved fish grows to about 22,700 objects and 1,403 box colliders.
inline constexpr int kMaxTemplateDepth = 16;  // templates in a chain of templates naming templates
inline constexpr int64_t kMaxExpandedObjects = 50000;
inline constexpr int64_t kMaxExpandedColliders = 2048;

// A fault in a scene or template file.
class SceneError : public JsonFileError {
 public:
  using JsonFileError::JsonFileError;
};

struct ComponentSpec {
  const TypeInfo* type = nullptr;
  bool enabled = true;
  std::vector<std::pair<const FieldDesc*, Json>> values;
  std::string jsonPath;
};

struct ObjectSpec {
  std::string name;
  std::string tag = "Untagged";
  int layer = 0;
  bool active = true;
  Vec3 position{0.0f};
  Quat rotation = kIdentity;
  Vec3 scale{1.0f};
  std::vector<ComponentSpec> components;
  std::vector<ObjectSpec> children;
  std::string jsonPath;
};

struct Blueprint;

// A template named by a designer value of another; `jsonPath` is the field's.
struct TemplateUse {
  std::weak_ptr<const Blueprint> target;
  std::string jsonPath;
  int copies = 1;  // copies of the target the field may make at once
};

// What one copy grows to once every template it names is copied, itself included.
struct Expansion {
  int64_t objects = 0;
  int64_t colliders = 0;
  int depth = 0;  // templates in its longest chain
};

// A stored object tree: a template file, or an entry of a scene's "templates".
struct Blueprint {
  std::string name;
  std::string file;
  ObjectSpec root;
  std::vector<TemplateUse> uses;  // found when the template is checked
  int ownObjects = 0;             // of its own tree
  int ownColliders = 0;
  mutable std::optional<Expansion> expansion;  // once its whole chain is checked
};

// The game's data folder: the build list (build index -> scene file) and the shared templates.
class AssetLibrary {
 public:
  explicit AssetLibrary(std::filesystem::path root) : root_(std::move(root)) {}
  void AttachEngine(Engine& engine) { engine_ = &engine; }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path buildFile() const { return root_ / "build.json"; }
  int sceneCount() const;
  std::filesystem::path ScenePath(int buildIndex) const;
  // templates/<name>.json, read and checked on first use; null when there is no such file.
  TemplateRef Template(std::string_view name);
  // Drops the templates read so far, so the next use reads their files again (a level reloaded in place).
  void ForgetTemplates() { templates_.clear(); }

 private:
  void ReadBuildList() const;

  std::filesystem::path root_;
  Engine* engine_ = nullptr;
  mutable bool buildRead_ = false;
  mutable std::vector<std::filesystem::path> scenes_;
  std::unordered_map<std::string, TemplateRef> templates_;
  // Templates read while one is being checked, checked in turn by the first call rather than by nested
  // ones, so a long chain never deepens the stack.
  struct Unchecked {
    std::shared_ptr<Blueprint> blueprint;
    int depth = 1;
    int parent = -1;  // index of the one that named it
  };
  std::vector<Unchecked> unchecked_;
  bool checking_ = false;
  void CheckUnchecked();
};

// Reads and checks a whole scene; nothing of it runs until the engine activates it.
std::unique_ptr<Scene> LoadSceneFile(Engine& engine, const std::filesystem::path& file, int buildIndex);
std::unique_ptr<Scene> LoadSceneJson(Engine& engine, const std::string& text, const std::string& fileLabel,
                                     int buildIndex);
std::unique_ptr<Scene> LoadBuildScene(Engine& engine, int buildIndex);
// Adds every name the JSON of a scene or template file refers to with `sigil` at any depth ('#' templates,
// '@' objects), whether the file loads or not: what a file depends on.
void CollectReferences(const Json& json, char sigil, std::set<std::string>& names);
// Reads one object tree (a template) from JSON text.
std::shared_ptr<Blueprint> ParseBlueprint(const std::string& text, const std::string& fileLabel);

// A scene read to the end whatever it holds: every fault found (in file order, the values after the
// structure), and the scene built from the parts that were sound (null when the file could not be read).
struct SceneCheck {
  std::unique_ptr<Scene> scene;
  std::vector<SceneError> errors;
};
SceneCheck CheckSceneFile(Engine& engine, const std::filesystem::path& file, int buildIndex);
// Every fault of one template file (templates/<name>.json).
std::vector<SceneError> CheckTemplateFile(Engine& engine, const std::filesystem::path& file);

SceneObject& InstantiateBlueprint(Scene& scene, const Blueprint& blueprint, Vec3 position, Quat rotation,
                                  SceneObject* parent);

}  // namespace finlines
