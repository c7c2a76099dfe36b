// Placeholder until the Bullet-backed implementation lands: no contacts, no hits.
#include "platform/physics.h"

#include "platform/type_registry.h"

namespace finlines {

struct Physics::Impl {};

Physics::Physics(Scene&) : impl_(std::make_unique<Impl>()) {}
Physics::~Physics() = default;
void Physics::Step(float, std::vector<Contact>&) {}
std::optional<RaycastHit> Physics::Raycast(Vec3, Vec3, float) const { return std::nullopt; }

void BoxCollider::OnEnabledChanged(bool) {}

void RegisterPhysics() {
  RegisterType<BoxCollider>("BoxCollider")
      .Field("center", &BoxCollider::center)
      .Field("size", &BoxCollider::size)
      .Field("isTrigger", &BoxCollider::isTrigger);
  RegisterType<RigidBody>("RigidBody")
      .Field("mass", &RigidBody::mass)
      .Field("drag", &RigidBody::drag)
      .Field("useGravity", &RigidBody::useGravity)
      .Field("isKinematic", &RigidBody::isKinematic);
}

}  // namespace finlines
