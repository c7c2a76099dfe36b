#pragma once
#include "platform/behaviour.h"
#include "platform/physics.h"

namespace finlines {

// A physics-driven decoration that pauses, walks and turns in random bursts, one cycle at a time.
class AiMovementScripts : public Behaviour {
 public:
  float movementSpeed = 20.0f;
  float rotationSpeed = 100.0f;

  void Start();
  void Update();
  Task Wander();

 private:
  void Turn(float sign);

  bool isWandering = false;
  bool isRotationLeft = false;
  bool isRotationRight = false;
  bool isWalking = false;
  Handle<RigidBody> rb;
};

}  // namespace finlines
