#pragma once
#include "platform/behaviour.h"

namespace finlines {

// A walker that strolls inside a rectangle, alternating walking and turning phases, and turns around at
// the rectangle's edges and at obstacles.
class RandomWalkingNPC : public Behaviour {
 public:
  float WalkingTime = 0.0f;
  float Speed = 0.0f;
  bool Rotating = false;
  int32_t RotateDir = 1;  // 1 positive angle, 2 negative angle
  float MaxX = 0.0f;
  float MinX = 0.0f;
  float MaxZ = 0.0f;
  float MinZ = 0.0f;

  void Start();
  void Update();
  void OnCollisionEnter(const Collision& other);

 private:
  bool OutsideRectangle() const;
  void TurnAround();
  void TurnPhase(float degrees, int32_t nextWalkMax);
  void Walk();
};

}  // namespace finlines
