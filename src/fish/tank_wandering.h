#pragma once
#include "platform/behaviour.h"
#include "platform/navigation.h"

namespace finlines {

class CharacterController;

// The one provider of random reachable points on the tank's navigation mesh.
class GetPoint : public Behaviour {
 public:
  static inline Handle<GetPoint> Instance;
  float Range = 0.0f;

  void Awake();
  bool RandomPoint(Vec3 center, float range, Vec3& result);
  // `point` may be empty: the provider's own position is the centre.
  Vec3 GetRandomPoint(const ObjectRef& point, float radius);
};

// Gives the fish's navigation agent a new random destination whenever it has no path.
class Ai : public Behaviour {
 public:
  float radius = 0.0f;

  void Start();
  void Update();

 private:
  Handle<NavAgent> agent;
  Handle<CharacterController> _characterController;
};

}  // namespace finlines
