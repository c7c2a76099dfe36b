#pragma once
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/scene_object.h"

namespace finlines {

class Scene;

// An oriented box in its object's space: it follows the object's world position, rotation and scale.
class BoxCollider : public Component {
 public:
  Vec3 center{0.0f};
  Vec3 size{1.0f};
  bool isTrigger = false;

 protected:
  // Switching takes effect at once: off ends its contacts, on makes current overlaps new entries.
  void OnEnabledChanged(bool on) override;

 private:
  friend class Physics;
  static constexpr size_t kNoEntry = static_cast<size_t>(-1);
  size_t physicsEntry_ = kNoEntry;  // its place in the scene physics' list, once a step has seen it
};

// A body the engine integrates: velocity from forces over the frame time, no gravity unless asked.
class RigidBody : public Component {
 public:
  float mass = 1.0f;
  float drag = 0.0f;  // linear damping per second
  bool useGravity = false;
  bool isKinematic = false;
  Vec3 velocity{0.0f};
  // A continuous force: applied over this frame's time, taking the mass into account.
  void AddForce(Vec3 force) { pendingForce_ += force; }
  Vec3 pendingForce() const { return pendingForce_; }
  void ClearForces() { pendingForce_ = Vec3{0.0f}; }

 private:
  Vec3 pendingForce_{0.0f};
};

struct RaycastHit {
  Vec3 point{0.0f};
  float distance = 0.0f;
  ObjectRef object;
};

// A new contact since the last step, between the objects of two colliders.
struct Contact {
  ObjectRef a, b;
  bool trigger = false;  // at least one of the two colliders is a trigger
};

inline constexpr float kUnlimitedDistance = std::numeric_limits<float>::infinity();

// The physics of one scene.
class Physics {
 public:
  explicit Physics(Scene& scene);
  ~Physics();
  Physics(const Physics&) = delete;
  Physics& operator=(const Physics&) = delete;

  // Integrates rigid bodies by dt, syncs every collider from its transform and collects the contacts that
  // began since the last step (enabled colliders on active objects only), in a deterministic order.
  void Step(float dt, std::vector<Contact>& began);
  // First hit of enabled colliders on active objects not on the ignore-raycast layer (a collider around
  // the origin is not hit).
  std::optional<RaycastHit> Raycast(Vec3 origin, Vec3 direction,
                                    float maxDistance = kUnlimitedDistance) const;
  // Called by a collider switched on or off between steps.
  void ColliderSwitched(const BoxCollider& collider, bool on);
  // Colliders on layers a and b never touch each other (a == b: colliders of one layer ignore each
  // other), so a tank full of fish that have no business with each other makes no pairs at all.
  void IgnoreLayerCollision(int a, int b, bool ignore = true);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

void RegisterPhysics();

}  // namespace finlines
