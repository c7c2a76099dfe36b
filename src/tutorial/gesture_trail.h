#pragma once
#include "platform/behaviour.h"

namespace finlines {

// A dotted trail behind a moving hand: while its object is shown and moves, a dot every `spacing` units
// of its way, each shrinking away over `dotSeconds`, so the gesture it shows stays readable as a line.
// A jump (a hand set back to where its gesture starts) leaves no dots across the gap.
class GestureTrail : public Behaviour {
 public:
  TemplateRef dot;
  Vec3 tipOffset{0.0f};  // from the object to where its fingertip shows
  float spacing = 0.15f;
  float dotSeconds = 0.6f;

  static constexpr float kJumpSpacings = 4.0f;  // farther in one frame is a jump, not a move

  void Update();

 private:
  void Drop(Vec3 at);

  bool placed = false;
  double seenAt = 0.0;
  Vec3 lastDot{0.0f};
};

}  // namespace finlines
