#pragma once
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"

namespace finlines {

class Engine;
class SceneObject;

// What the inspector overlay shows and does, without a window: F1 shows it, F2 pauses the game, F3 steps
// one frame while paused. The window feeds it keys and the pointer and draws its lines.
class Inspector {
 public:
  enum class Key { Toggle, Pause, Step };

  void Press(Key key);
  bool visible() const { return visible_; }
  bool paused() const { return paused_; }
  // How many frames the game may step now: all it is owed when running, one after a step key, else none.
  bool MayStep();

  // The overlay's text: frame time, counts, and the object under `pointer` with its components and fields.
  std::vector<std::string> Lines(Engine& engine, Vec2 pointer, double frameMs);

 private:
  bool visible_ = false;
  bool paused_ = false;
  int stepsOwed_ = 0;
};

// The object under a screen point: the first collider a ray from the main camera hits, else the object
// drawn nearest to the point within `radius` pixels (UI elements by their rectangle). Null when none.
SceneObject* ObjectUnderPointer(Engine& engine, Vec2 pointer, float radius = 40.0f);

// "Type" or "Type (off)" and one "  field = value" line per field, values as the dump writes them.
std::vector<std::string> DescribeObject(const SceneObject& object);

}  // namespace finlines
