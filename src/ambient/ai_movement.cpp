#include "ambient/ai_movement.h"

namespace finlines {

void AiMovementScripts::Start() {
  rb = GetComponent<RigidBody>();
}

void AiMovementScripts::Update() {
  if (!isWandering) StartTask(Wander());
  if (isRotationRight) Turn(1.0f);
  if (isRotationLeft) Turn(-1.0f);
  if (isWalking) {
    if (RigidBody* body = rb.get()) body->AddForce(transform().forward() * movementSpeed);
  }
}

// Euler angles along the current up direction, applied about the object's own axes: for an upright
// object a turn about its own Y axis.
void AiMovementScripts::Turn(float sign) {
  transform().Rotate(sign * transform().up() * deltaTime() * rotationSpeed);
}

Task AiMovementScripts::Wander() {
  const int turnTime = random().Range(1, 3);
  const int pauseBeforeTurn = random().Range(1, 3);
  const int direction = random().Range(1, 3);  // 1 left, 2 right
  const int pauseBeforeWalk = random().Range(1, 3);
  const int walkTime = random().Range(1, 3);

  isWandering = true;
  co_await Seconds{static_cast<float>(pauseBeforeWalk)};
  isWalking = true;
  co_await Seconds{static_cast<float>(walkTime)};
  isWalking = false;
  co_await Seconds{static_cast<float>(pauseBeforeTurn)};
  bool& turning = direction == 1 ? isRotationLeft : isRotationRight;
  turning = true;
  co_await Seconds{static_cast<float>(turnTime)};
  turning = false;
  isWandering = false;
}

}  // namespace finlines
