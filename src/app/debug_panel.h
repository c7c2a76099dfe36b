#pragma once
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"

namespace finlines {

class Engine;
class SceneObject;

// Debug panel state, kept out of the window code so it runs headless: Toggle shows or hides the panel,
// Pause freezes the game, Step lets one frame through while frozen. The window maps F1-F3 onto the keys
// and draws Lines().
class DebugPanel {
 public:
  enum class Key { Toggle, Pause, Step };

  void Press(Key key);
  bool visible() const { return visible_; }
  bool paused() const { return paused_; }
  // Whether the game steps this frame; while paused each call spends one queued step.
  bool MayStep();

  // Panel text: last frame's work time and clock, live counts, then the record of what sits at `pointer`.
  std::vector<std::string> Lines(Engine& engine, Vec2 pointer, double frameMs);

 private:
  bool visible_ = false;
  bool paused_ = false;
  int stepsOwed_ = 0;
};

// Picks what to inspect at a screen point: a UI rectangle first, then the first collider on the main
// camera's ray, then the object whose origin projects closest, within `radius` pixels. Null when none.
SceneObject* ObjectUnderPointer(Engine& engine, Vec2 pointer, float radius = 40.0f);

// A header with path and tag, the placement, then "Type" or "Type (off)" per component with its fields
// indented, each value formatted as in the state dump.
std::vector<std::string> DescribeObject(const SceneObject& object);

}  // namespace finlines
