#include "tutorial/finger_on_fish.h"

#include <algorithm>
#include <cmath>

#include <glm/gtx/compatibility.hpp>

namespace finlines {

void FingerOnFish::Start() {
  home = transform().localPosition;
}

void FingerOnFish::Update() {
  const SceneObject* hand = transform().parent();
  if (!hand) return;
  const float ease = easeSeconds > 0.0f ? std::min(1.0f, deltaTime() / easeSeconds) : 1.0f;
  shift += (TargetShift(hand->transform().position()) - shift) * ease;
  transform().localPosition = home + shift;
}

// From where the fingertip is designed to the place that shows it under the nearest fish's label, in the
// measure the hand is near that fish.
Vec3 FingerOnFish::TargetShift(Vec3 hand) {
  float nearest = reach;
  SceneObject* fish = nullptr;
  for (const ObjectRef& ref : FindActiveWithTag("fish")) {
    const Vec3 p = ref.get()->transform().position();
    const float d = std::hypot(p.x - hand.x, p.z - hand.z);
    if (d < nearest) {
      nearest = d;
      fish = ref.get();
    }
  }
  if (fish != restedOn.get()) restedOn = ObjectRef{};
  if (!fish) return Vec3{0.0f};
  // Set off from a fish it rested on (still, or riding along with it): the finger goes with the hand.
  const Vec3 p = fish->transform().position(), moved = hand - lastHand;
  lastHand = hand;
  if (glm::length(moved) < 1e-5f || nearest < 1e-3f) restedOn = fish;
  const bool leaving = restedOn.get() == fish && glm::dot(moved, hand - p) > 1e-6f;
  if (leaving) return Vec3{0.0f};
  const Vec3 tip = hand + home + fingertip;
  const float lean = 1.0f - glm::smoothstep(0.75f * reach, reach, nearest);
  return (TipFor(p, tip.y) - tip) * lean;
}

// The point at `height` on the camera's line of sight through the spot just nearer than the fish.
Vec3 FingerOnFish::TipFor(Vec3 fish, float height) const {
  const Vec3 spot{fish.x, fish.y, fish.z - below};
  const Camera* camera = mainCamera();
  if (!camera) return Vec3{spot.x, height, spot.z};
  const Vec3 eye = camera->transform().position();
  if (std::fabs(spot.y - eye.y) < 1e-4f) return Vec3{spot.x, height, spot.z};
  return eye + (spot - eye) * ((height - eye.y) / (spot.y - eye.y));
}

}  // namespace finlines
