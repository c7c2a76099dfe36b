#pragma once
#include <string>
#include <vector>

#include "platform/math.h"

namespace finlines {

class Engine;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
  int id = 0;
  TouchPhase phase = TouchPhase::Began;
  Vec2 position{0.0f};  // screen pixels, see Camera for the convention
};

// The primary pointer: mouse button 0, or the first touch on a touch screen.
struct PointerState {
  bool wentDown = false;  // pressed in this frame
  bool held = false;      // down in this frame
  bool wentUp = false;    // released in this frame
  Vec2 position{0.0f};
};

struct InputState {
  PointerState pointer;
  std::vector<Touch> touches;
  // UI buttons clicked by name this frame (scripts and tools click without a pointer).
  std::vector<std::string> buttonClicks;
};

// Fills the input of each frame: SDL events in the app, a script in tests and headless runs.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Called at the start of every frame, after the clock has advanced; `state` still holds last frame's.
  virtual void Poll(InputState& state, Engine& engine) = 0;
};

// Helper for sources: carries `held` over and clears the one-frame edges.
void BeginInputFrame(InputState& state);

}  // namespace finlines
