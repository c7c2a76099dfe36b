#pragma once
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/engine_observer.h"
#include "platform/handle.h"
#include "platform/math.h"

namespace finlines {

class Engine;
class SceneObject;

// Debug panel state, kept out of the window code so it runs headless: Toggle shows or hides the panel,
// Pause freezes the game, Step lets one frame through while frozen. The window maps F1-F3 onto the keys
// and draws Lines(). Watching an engine, it also counts what came and went since its scene opened.
class DebugPanel final : public EngineObserver {
 public:
  enum class Key { Toggle, Pause, Step };

  DebugPanel() = default;
  explicit DebugPanel(Engine& engine) { engine.AddObserver(*this); }

  void Press(Key key);
  bool visible() const { return visible_; }
  bool paused() const { return paused_; }
  // Whether the game steps this frame; while paused each call spends one queued step.
  bool MayStep();

  // Panel text: last frame's work time and clock, live counts, then the record of what sits at `pointer`.
  std::vector<std::string> Lines(Engine& engine, Vec2 pointer, double frameMs);

  void SceneLoaded(const Scene& scene) override;
  void ObjectCreated(const SceneObject& /*object*/) override { ++created_; }
  void ObjectRemoved(const SceneObject& /*object*/) override { ++removed_; }

 private:
  bool visible_ = false;
  bool paused_ = false;
  int stepsOwed_ = 0;
  double sceneLoadedAt_ = 0.0;
  int created_ = 0, removed_ = 0;  // since the scene loaded
};

// Picks what to inspect at a screen point: a UI rectangle first, then the first collider on the main
// camera's ray, then the object whose origin projects closest, within `radius` pixels. Null when none.
SceneObject* ObjectUnderPointer(Engine& engine, Vec2 pointer, float radius = 40.0f);

// A header with path and tag, the placement, then "Type" or "Type (off)" per component with its fields
// indented, each value formatted as in the state dump.
std::vector<std::string> DescribeObject(const SceneObject& object);

}  // namespace finlines
