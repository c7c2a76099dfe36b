#pragma once
#include "platform/behaviour.h"

namespace finlines {

class GameManager;
class CharacterController;
class BoxCollider;
class Ai;

// The mark over a fish in the shark's way: shown while the fish (as it walks its line) and the shark (as
// it swims) would meet within a short look ahead. The indicator beside it only says the shark is near;
// this one says which fish it is about to take. It sits on the indicator the fish carries.
class ThreatMark : public Behaviour {
 public:
  ObjectRef mark;
  float lookAhead = 1.2f;     // seconds of the present motions taken forward
  float holdSeconds = 0.3f;   // a shown mark stays this long at least, so it never flickers
  float reachMargin = 0.05f;  // beyond the two bodies' half lengths

  void Start();
  void Update();

  // The least distance across the water between two points moving at constant velocities within
  // `seconds` from now.
  static float ClosestApproach(Vec3 a, Vec3 velocityA, Vec3 b, Vec3 velocityB, float seconds);

 private:
  bool Threatened(const SceneObject& shark, Vec3 fishVelocity, Vec3 sharkVelocity) const;

  Handle<GameManager> _gameManager;
  Handle<CharacterController> _fish;
  Handle<BoxCollider> _body;
  Handle<Ai> _wanderer;
  Vec3 lastFish{0.0f};
  Vec3 lastShark{0.0f};
  bool seenBefore = false;
  double shownUntil = -1.0;
};

}  // namespace finlines
