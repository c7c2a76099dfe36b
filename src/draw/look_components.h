#pragma once

// Settings of a mesh's look that only one shape has. They sit beside the object's MeshRenderer, so the
// engine's renderer component stays free of what a fish or a shark means; the scene builder reads them.

#include <cstdint>

#include "platform/component.h"

namespace finlines::render {

// A fish mesh of a level: a white main colour takes that level's colour, and the fish gets a level label
// when nothing of its own shows text.
class FishLevelLook : public Component {
 public:
  static constexpr int32_t kLevels = 7;
  int32_t level = 1;  // 1 to kLevels
};

// A shark mesh's jaw at rest; an Animator's "isEat" opens it wider while eating.
class SharkJawLook : public Component {
 public:
  static constexpr float kWidest = 90.0f;
  float opening = 0.0f;  // degrees, 0 (closed) to kWidest
};

void RegisterLookComponents();

}  // namespace finlines::render
