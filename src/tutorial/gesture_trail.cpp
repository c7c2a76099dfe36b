#include "tutorial/gesture_trail.h"

namespace finlines {

// Runs only while the hand is shown: a frame missed means it was hidden and shows anew.
void GestureTrail::Update() {
  const bool shownAnew = !placed || time() - seenAt > 1.5 * deltaTime();
  seenAt = time();
  const Vec3 tip = transform().position() + tipOffset;
  if (shownAnew) {
    placed = true;
    lastDot = tip;
    return;
  }
  const float moved = glm::distance(tip, lastDot);
  if (moved > kJumpSpacings * spacing) {
    lastDot = tip;
    return;
  }
  // Evenly spaced along the way, however far it went this frame.
  const Vec3 step = moved > 0.0f ? (tip - lastDot) / moved * spacing : Vec3{0.0f};
  for (float along = spacing; along <= moved; along += spacing) Drop(lastDot += step);
}

void GestureTrail::Drop(Vec3 at) {
  SceneObject* d = Instantiate(dot, at);
  if (!d) return;
  tweens().Scale(*d, 0.0f, dotSeconds);
  Remove(*d, dotSeconds);
}

}  // namespace finlines
