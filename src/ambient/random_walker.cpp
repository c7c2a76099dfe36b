/*
 * Alternates between walking forward and turning on the spot, with WalkingTime as the countdown
 * for whichever phase is under way. Walk starts a turn when its time runs out, and TurnPhase hands
 * back to Walk. Leaving the rectangle or hitting an obstacle reverses the heading.
 */
#include "ambient/random_walker.h"

namespace finlines {

void RandomWalkingNPC::Start() {
  WalkingTime = static_cast<float>(random().Range(5, 8));
  Rotating = false;
  RotateDir = random().Range(1, 3);
}

void RandomWalkingNPC::Update() {
  if (OutsideRectangle()) TurnAround();
  // At Speed 2 this is 30 degrees per second, so a 6 s turn covers 180 degrees.
  const float turn = 15.0f * Speed * deltaTime();
  // The walk after a positive turn may last up to 9 s, after a negative one up to 7 s.
  if (Rotating && RotateDir == 1) TurnPhase(turn, 10);
  if (Rotating && RotateDir == 2) TurnPhase(-turn, 8);
  // TurnPhase clears Rotating when its time is up, so the next walk takes its first step in that
  // same frame.
  if (Rotating) return;
  Walk();
}

void RandomWalkingNPC::OnCollisionEnter(const Collision& other) {
  if (other.tag != "Obstacle") return;
  TurnAround();
  Log("Collide with Obstracle");
}

bool RandomWalkingNPC::OutsideRectangle() const {
  const Vec3 p = transform().position();
  return p.x > MaxX || p.x < MinX || p.z > MaxZ || p.z < MinZ;
}

// Leaves the phase and its countdown alone, so a reversal neither ends nor restarts a walk or
// turn.
void RandomWalkingNPC::TurnAround() {
  transform().Rotate(Vec3{0.0f, -180.0f, 0.0f});
}

void RandomWalkingNPC::TurnPhase(float degrees, int32_t nextWalkMax) {
  WalkingTime -= deltaTime();
  transform().Rotate(Vec3{0.0f, degrees, 0.0f});
  if (WalkingTime > 0.0f) return;
  Rotating = false;
  WalkingTime = static_cast<float>(random().Range(5, nextWalkMax));
}

void RandomWalkingNPC::Walk() {
  WalkingTime -= deltaTime();
  transform().Translate(Vec3{0.0f, 0.0f, Speed * deltaTime()});
  if (WalkingTime > 0.0f) return;
  RotateDir = random().Range(1, 3);
  Rotating = true;
  WalkingTime = static_cast<float>(random().Range(5, 8));
}

}  // namespace finlines
