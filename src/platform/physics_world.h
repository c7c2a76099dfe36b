#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <vector>

namespace finlines {

// Scene-independent collision detection for oriented boxes. Bodies are not
// simulated here: callers move them and ask which pairs started touching.
// Bullet stays behind the implementation so engine code needs no Bullet headers.

// Low 20 bits: slot, high 12 bits: generation (never 0), so a removed body's
// id stays dead even after its slot is reused.
using BodyId = std::uint32_t;
inline constexpr BodyId kNoBody = 0;

struct BoxPose {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  // Already multiplied by the object's world scale.
  glm::vec3 halfExtents{0.5f};
  // Box centre relative to the position, in the object's (scaled) local axes.
  glm::vec3 center{0.0f};
};

struct BodyDesc {
  BoxPose pose;
  bool trigger = false;
  int layer = 0;  // 0..31
  bool enabled = true;
};

enum class ContactKind {
  Trigger,    // at least one of the two is a trigger
  Collision,  // both are solid
};

struct BodyContact {
  BodyId first = kNoBody;   // the smaller id
  BodyId second = kNoBody;  // the larger id
  ContactKind kind = ContactKind::Trigger;

  friend bool operator==(const BodyContact&, const BodyContact&) = default;
};

struct BodyRayHit {
  glm::vec3 point{0.0f};
  float distance = 0.0f;
  BodyId body = kNoBody;
};

class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // Throws std::out_of_range for a layer outside 0..31.
  BodyId Add(const BodyDesc& desc);
  // Calls with an id that was removed (or never handed out) do nothing.
  void Update(BodyId id, const BoxPose& pose);
  void SetEnabled(BodyId id, bool enabled);
  void SetTrigger(BodyId id, bool trigger);
  void SetLayer(BodyId id, int layer);
  void Remove(BodyId id);
  // Whether bodies of the two layers can touch (all pairs can until told otherwise). Pairs that cannot
  // never enter the broadphase's pair cache, so crowds of bodies that ignore each other cost nothing.
  // A change ends the current overlaps of the bodies on those layers; those still overlapping are new
  // at the next FindContacts. Throws std::out_of_range for a layer outside 0..31.
  void SetLayersCollide(int a, int b, bool collide);

  bool Contains(BodyId id) const;
  std::size_t BodyCount() const;

  // Pairs of enabled bodies that overlap now but did not at the previous call
  // (or whose bodies were disabled, removed or added since), sorted by
  // (first, second). Touching faces count as overlap. The reference stays
  // valid until the next call.
  const std::vector<BodyContact>& FindContacts();

  // Nearest box entered by the ray within maxDistance (infinity allowed),
  // skipping disabled bodies and layers whose bit is set in ignoreLayerMask.
  // Triggers are hit. A box that contains the origin is not hit.
  std::optional<BodyRayHit> Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance,
                                    std::uint32_t ignoreLayerMask = 0) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace finlines
