#include "platform/physics_world.h"

#include <btBulletCollisionCommon.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <limits>
#include <stdexcept>

namespace finlines {
namespace {

constexpr std::uint32_t kSlotBits = 20;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr std::uint32_t kMaxGeneration = (1u << (32 - kSlotBits)) - 1;
// Bullet's ray tree walk wants finite bounds.
constexpr float kMaxRayDistance = 1.0e6f;
// Relative and absolute widening of a crowd body's bounds (see CrowdBounds).
constexpr float kBoundsSlack = 1.0e-5f;
// Widens the projections slightly so nearly parallel edges (whose cross
// product is close to zero) cannot report a false separation.
constexpr float kParallelSlack = 1.0e-6f;

struct Box {
  glm::vec3 center{0.0f};
  glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  glm::vec3 half{0.5f};
};

bool SamePose(const BoxPose& a, const BoxPose& b) {
  return a.position == b.position && a.rotation == b.rotation && a.halfExtents == b.halfExtents &&
         a.center == b.center;
}

Box BoxFromPose(const BoxPose& pose) {
  const glm::quat rotation = glm::normalize(pose.rotation);
  const glm::mat3 basis = glm::mat3_cast(rotation);
  Box box;
  box.center = pose.position + rotation * pose.center;
  for (int i = 0; i < 3; ++i) box.axes[i] = basis[i];
  box.half = glm::abs(pose.halfExtents);
  return box;
}

// Separating-axis test over the 15 candidate axes of two oriented boxes.
// Exact for any rotation, and touching boxes count as overlapping.
bool BoxesOverlap(const Box& a, const Box& b) {
  float r[3][3];
  float absR[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i][j] = glm::dot(a.axes[i], b.axes[j]);
      absR[i][j] = std::abs(r[i][j]) + kParallelSlack;
    }
  }
  const glm::vec3 d = b.center - a.center;
  const float t[3] = {glm::dot(d, a.axes[0]), glm::dot(d, a.axes[1]), glm::dot(d, a.axes[2])};

  for (int i = 0; i < 3; ++i) {
    const float rb = b.half[0] * absR[i][0] + b.half[1] * absR[i][1] + b.half[2] * absR[i][2];
    if (std::abs(t[i]) > a.half[i] + rb) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const float ra = a.half[0] * absR[0][j] + a.half[1] * absR[1][j] + a.half[2] * absR[2][j];
    const float dist = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
    if (std::abs(dist) > ra + b.half[j]) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3;
    const int i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3;
      const int j2 = (j + 2) % 3;
      const float ra = a.half[i1] * absR[i2][j] + a.half[i2] * absR[i1][j];
      const float rb = b.half[j1] * absR[i][j2] + b.half[j2] * absR[i][j1];
      const float dist = t[i2] * r[i1][j] - t[i1] * r[i2][j];
      if (std::abs(dist) > ra + rb) return false;
    }
  }
  return true;
}

// Distance along the (unit) ray at which it enters the box; none when it
// misses, when the box lies behind, or when the origin is already inside.
std::optional<float> RayEntry(const Box& box, glm::vec3 origin, glm::vec3 dir) {
  const glm::vec3 rel = origin - box.center;
  float enter = -std::numeric_limits<float>::infinity();
  float exit = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 3; ++i) {
    const float o = glm::dot(rel, box.axes[i]);
    const float v = glm::dot(dir, box.axes[i]);
    if (v == 0.0f) {
      if (std::abs(o) > box.half[i]) return std::nullopt;
      continue;
    }
    float near = (-box.half[i] - o) / v;
    float far = (box.half[i] - o) / v;
    if (near > far) std::swap(near, far);
    enter = std::max(enter, near);
    exit = std::min(exit, far);
  }
  if (enter > exit || enter < 0.0f) return std::nullopt;
  return enter;
}

std::uint32_t LayerBit(int layer) {
  return 1u << static_cast<std::uint32_t>(layer);
}

void CheckLayer(int layer) {
  if (layer < 0 || layer > 31) {
    throw std::out_of_range(fmt::format("physics body layer {} is outside 0..31", layer));
  }
}

btTransform ToBullet(const Box& box, const glm::quat& rotation) {
  const glm::quat q = glm::normalize(rotation);
  return btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(box.center.x, box.center.y, box.center.z));
}

bool ContactKeyLess(const BodyContact& a, const BodyContact& b) {
  return a.first != b.first ? a.first < b.first : a.second < b.second;
}

btDefaultCollisionConstructionInfo SmallPools() {
  // Bullet's narrow phase (and its manifold pools) is never used here.
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 16;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 16;
  return info;
}

}  // namespace

struct PhysicsWorld::Impl {
  struct Body {
    std::uint32_t generation = 1;
    bool alive = false;
    bool enabled = false;
    bool trigger = false;
    int layer = 0;
    BoxPose pose;
    Box box;
    // Kept across removal so a reused slot allocates nothing.
    std::unique_ptr<btBoxShape> shape;
    std::unique_ptr<btCollisionObject> object;
    // Set while the body is in the crowd tree instead of the world.
    btBroadphaseProxy* crowdProxy = nullptr;
    // The crowd tree's volume for the body, copied from Bullet's leaf after each change, so that a move
    // that stays inside it leaves Bullet's objects alone.
    glm::vec3 leafMin{0.0f};
    glm::vec3 leafMax{0.0f};
  };

  struct RayCollector;

  // Declaration order matters: the world is destroyed first, while the
  // objects it still references and its dispatcher and broadphase exist.
  btDefaultCollisionConfiguration config{SmallPools()};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  // Bodies of layers that never touch their own layer (a tank full of fish): kept out of the world's
  // tree, whose self-test would walk every overlapping pair of them, and matched against it one by one.
  btDbvtBroadphase crowd;
  std::vector<Body> bodies;
  btCollisionWorld world{&dispatcher, &broadphase, &config};

  ~Impl() {
    for (Body& body : bodies) {
      if (body.crowdProxy) crowd.destroyProxy(body.crowdProxy, &dispatcher);
    }
  }

  std::vector<std::uint32_t> freeSlots;
  std::size_t aliveCount = 0;
  // Bit l of collidesWith[k]: bodies of layers k and l can touch.
  std::array<std::uint32_t, 32> collidesWith = AllLayers();
  std::vector<BodyContact> current;
  std::vector<BodyContact> previous;
  std::vector<BodyContact> fresh;

  static BodyId MakeId(std::uint32_t slot, std::uint32_t generation) {
    return (generation << kSlotBits) | slot;
  }

  Body* Find(BodyId id) {
    const std::uint32_t slot = id & kSlotMask;
    if (slot >= bodies.size()) return nullptr;
    Body& body = bodies[slot];
    return body.alive && body.generation == (id >> kSlotBits) ? &body : nullptr;
  }

  BodyId IdOf(const btCollisionObject& object) const {
    const auto slot = static_cast<std::uint32_t>(object.getUserIndex());
    return MakeId(slot, bodies[slot].generation);
  }

  std::uint32_t TakeSlot() {
    if (!freeSlots.empty()) {
      const std::uint32_t slot = freeSlots.back();
      freeSlots.pop_back();
      return slot;
    }
    if (bodies.size() > kSlotMask) throw std::length_error("too many physics bodies");
    bodies.emplace_back();
    return static_cast<std::uint32_t>(bodies.size() - 1);
  }

  void CreateBulletObjects(Body& body, std::uint32_t slot) {
    if (!body.object) {
      body.shape = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
      // Without a margin the shape's extents are exactly the box, so Bullet's
      // bounds match our own test.
      body.shape->setMargin(0.0f);
      body.object = std::make_unique<btCollisionObject>();
      body.object->setCollisionShape(body.shape.get());
    }
    body.object->setUserIndex(static_cast<int>(slot));
  }

  // A crowd body is only searched through its leaf in the crowd tree and tested with its own box, so a
  // move that stays inside the leaf's volume touches nothing of Bullet's: its shape, object and proxy
  // are brought up to date when the body goes into a tree again (Enter).
  void Place(Body& body) {
    body.box = BoxFromPose(body.pose);
    if (body.crowdProxy) {
      FitCrowdLeaf(body);
      return;
    }
    SyncBulletObject(body);
    if (body.object->getBroadphaseHandle()) world.updateSingleAabb(body.object.get());
  }

  void SyncBulletObject(Body& body) {
    body.shape->setImplicitShapeDimensions(btVector3(body.box.half.x, body.box.half.y, body.box.half.z));
    body.object->setWorldTransform(ToBullet(body.box, body.pose.rotation));
  }

  // Bullet's tree leaves a leaf as it is while its volume holds the new bounds; only otherwise is it
  // given the bounds (and its volume regrown with Bullet's margin).
  void FitCrowdLeaf(Body& body) {
    btVector3 min, max;
    CrowdBounds(body.box, min, max);
    if (Holds(body, min, max)) return;
    crowd.setAabb(body.crowdProxy, min, max, &dispatcher);
    KeepLeaf(body);
  }

  static bool Holds(const Body& body, const btVector3& min, const btVector3& max) {
    return body.leafMin.x <= min.x() && body.leafMin.y <= min.y() && body.leafMin.z <= min.z() &&
           max.x() <= body.leafMax.x && max.y() <= body.leafMax.y && max.z() <= body.leafMax.z;
  }

  static void KeepLeaf(Body& body) {
    const btDbvtVolume& volume = static_cast<const btDbvtProxy*>(body.crowdProxy)->leaf->volume;
    body.leafMin = {volume.Mins().x(), volume.Mins().y(), volume.Mins().z()};
    body.leafMax = {volume.Maxs().x(), volume.Maxs().y(), volume.Maxs().z()};
  }

  // The box's world bounds from its own axes, widened by a hair so that rounding apart from Bullet's
  // bounds of the same box can only add a candidate pair, never lose one; the pairs are tested exactly.
  static void CrowdBounds(const Box& box, btVector3& min, btVector3& max) {
    glm::vec3 extent{0.0f};
    for (int i = 0; i < 3; ++i) extent += glm::abs(box.axes[i]) * box.half[i];
    extent = extent * (1.0f + kBoundsSlack) + kBoundsSlack;
    const glm::vec3 lo = box.center - extent;
    const glm::vec3 hi = box.center + extent;
    min = btVector3(lo.x, lo.y, lo.z);
    max = btVector3(hi.x, hi.y, hi.z);
  }

  static void Bounds(const Body& body, btVector3& min, btVector3& max) {
    body.shape->getAabb(body.object->getWorldTransform(), min, max);
  }

  bool InCrowd(int layer) const {
    return (collidesWith[static_cast<std::size_t>(layer)] & LayerBit(layer)) == 0;
  }

  bool LayersTouch(int a, int b) const {
    return (collidesWith[static_cast<std::size_t>(a)] & LayerBit(b)) != 0;
  }

  static std::array<std::uint32_t, 32> AllLayers() {
    std::array<std::uint32_t, 32> all;
    all.fill(~0u);
    return all;
  }

  // Bullet's broadphase keeps a pair only when each body's group is in the other's mask.
  void Enter(Body& body) {
    const auto group = static_cast<int>(LayerBit(body.layer));
    const auto mask = static_cast<int>(collidesWith[static_cast<std::size_t>(body.layer)]);
    SyncBulletObject(body);
    if (!InCrowd(body.layer)) {
      world.addCollisionObject(body.object.get(), group, mask);
      return;
    }
    btVector3 min, max;
    CrowdBounds(body.box, min, max);
    body.crowdProxy =
        crowd.createProxy(min, max, BOX_SHAPE_PROXYTYPE, body.object.get(), group, mask, &dispatcher);
    KeepLeaf(body);
  }

  bool Filtered(int layer) const { return collidesWith[static_cast<std::size_t>(layer)] != ~0u; }

  // Enters again, with the current masks, every enabled body on one of `layers`.
  void Refilter(std::uint32_t layers) {
    for (std::uint32_t slot = 0; slot < bodies.size(); ++slot) {
      Body& body = bodies[slot];
      if (!body.alive || !body.enabled || (layers & LayerBit(body.layer)) == 0) continue;
      Leave(body, MakeId(slot, body.generation));
      Enter(body);
    }
  }

  void Leave(Body& body, BodyId id) {
    if (body.crowdProxy) {
      crowd.destroyProxy(body.crowdProxy, &dispatcher);
      body.crowdProxy = nullptr;
    } else {
      world.removeCollisionObject(body.object.get());
    }
    ForgetContactsOf(id);
  }

  // A body leaving the world ends its overlaps, so coming back is a new entry.
  void ForgetContactsOf(BodyId id) {
    previous.erase(std::remove_if(previous.begin(), previous.end(),
                                  [id](const BodyContact& c) { return c.first == id || c.second == id; }),
                   previous.end());
  }

  BodyContact MakeContact(const btCollisionObject& a, const btCollisionObject& b) const {
    const BodyId idA = IdOf(a);
    const BodyId idB = IdOf(b);
    const bool trigger = bodies[idA & kSlotMask].trigger || bodies[idB & kSlotMask].trigger;
    return BodyContact{std::min(idA, idB), std::max(idA, idB),
                       trigger ? ContactKind::Trigger : ContactKind::Collision};
  }

  void CollectOverlaps() {
    current.clear();
    btBroadphasePairArray& pairs = world.getPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
      const auto& a = *static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
      const auto& b = *static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
      const Box& boxA = bodies[static_cast<std::uint32_t>(a.getUserIndex())].box;
      const Box& boxB = bodies[static_cast<std::uint32_t>(b.getUserIndex())].box;
      if (BoxesOverlap(boxA, boxB)) current.push_back(MakeContact(a, b));
    }
    CollectCrowdOverlaps();
    std::sort(current.begin(), current.end(), ContactKeyLess);
  }

  // Pairs of a crowd body and a body of another layer it may touch, found by one of them searching the
  // other's tree. The boxes are tested crowd body first, whichever searched.
  struct CrowdQuery : btBroadphaseAabbCallback {
    Impl& impl;
    const btCollisionObject& self;
    const Body& body;
    bool crowdSide = false;  // self is a crowd body searching the crowd tree
    CrowdQuery(Impl& impl, const btCollisionObject& self, const Body& body)
        : impl(impl), self(self), body(body) {}
    bool process(const btBroadphaseProxy* proxy) override {
      const auto& other = *static_cast<const btCollisionObject*>(proxy->m_clientObject);
      if (&other == &self) return true;
      const Body& otherBody = impl.bodies[static_cast<std::uint32_t>(other.getUserIndex())];
      if (crowdSide && otherBody.layer == body.layer) return true;
      if (crowdSide && other.getUserIndex() < self.getUserIndex()) return true;  // each pair once
      if (!impl.LayersTouch(body.layer, otherBody.layer)) return true;
      const bool overlap =
          crowdSide ? BoxesOverlap(body.box, otherBody.box) : BoxesOverlap(otherBody.box, body.box);
      if (overlap) impl.current.push_back(impl.MakeContact(self, other));
      return true;
    }
  };

  // A level's world holds a handful of bodies and its crowd up to hundreds of fish, so the world's bodies
  // search the crowd tree rather than every fish the world's.
  void CollectCrowdOverlaps() {
    const btCollisionObjectArray& inWorld = world.getCollisionObjectArray();
    for (int i = 0; i < inWorld.size(); ++i) {
      const Body& body = bodies[static_cast<std::uint32_t>(inWorld[i]->getUserIndex())];
      btVector3 min, max;
      Bounds(body, min, max);
      CrowdQuery query(*this, *body.object, body);
      crowd.aabbTest(min, max, query);
    }
    if (CrowdLayersMeet()) CollectCrowdLayerOverlaps();
  }

  void CollectCrowdLayerOverlaps() {
    for (Body& body : bodies) {
      if (!body.crowdProxy) continue;
      btVector3 min, max;
      CrowdBounds(body.box, min, max);
      CrowdQuery query(*this, *body.object, body);
      query.crowdSide = true;
      crowd.aabbTest(min, max, query);
    }
  }

  // Whether two different crowd layers may touch each other (rare: then the crowd tree is searched too).
  bool CrowdLayersMeet() const {
    for (int a = 0; a < 32; ++a) {
      if (!InCrowd(a)) continue;
      for (int b = a + 1; b < 32; ++b) {
        if (InCrowd(b) && LayersTouch(a, b)) return true;
      }
    }
    return false;
  }
};

struct PhysicsWorld::Impl::RayCollector : btBroadphaseRayCallback {
  const Impl& impl;
  glm::vec3 origin;
  glm::vec3 dir;
  float maxDistance;
  std::uint32_t ignoreLayerMask;
  std::optional<BodyRayHit> best;

  RayCollector(const Impl& impl, glm::vec3 origin, glm::vec3 dir, float maxDistance,
               std::uint32_t ignoreLayerMask)
      : impl(impl), origin(origin), dir(dir), maxDistance(maxDistance), ignoreLayerMask(ignoreLayerMask) {
    for (int i = 0; i < 3; ++i) {
      m_rayDirectionInverse[i] = dir[i] == 0.0f ? BT_LARGE_FLOAT : 1.0f / dir[i];
      m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
    }
    // Bullet's bounds test rejects an entry exactly at the limit; widen the
    // tree walk a little and apply the exact limit in process().
    m_lambda_max = maxDistance * 1.0001f + 1.0e-3f;
  }

  bool process(const btBroadphaseProxy* proxy) override {
    const auto& object = *static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const Body& body = impl.bodies[static_cast<std::uint32_t>(object.getUserIndex())];
    if ((ignoreLayerMask & LayerBit(body.layer)) != 0) return true;
    const std::optional<float> entry = RayEntry(body.box, origin, dir);
    if (!entry || *entry > maxDistance) return true;
    const BodyId id = impl.IdOf(object);
    if (!best || *entry < best->distance || (*entry == best->distance && id < best->body)) {
      best = BodyRayHit{origin + dir * *entry, *entry, id};
    }
    return true;
  }
};

// Bounds are refreshed in Update, only for bodies that moved, so the world's
// own all-bodies bounds pass is never run.
PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {
  impl_->broadphase.m_deferedcollide = true;
  // The crowd tree is only searched, never asked for its own pairs.
  impl_->crowd.m_deferedcollide = true;
}

PhysicsWorld::~PhysicsWorld() = default;

BodyId PhysicsWorld::Add(const BodyDesc& desc) {
  CheckLayer(desc.layer);
  const std::uint32_t slot = impl_->TakeSlot();
  Impl::Body& body = impl_->bodies[slot];
  impl_->CreateBulletObjects(body, slot);
  body.alive = true;
  body.enabled = desc.enabled;
  body.trigger = desc.trigger;
  body.layer = desc.layer;
  body.pose = desc.pose;
  impl_->Place(body);
  if (body.enabled) impl_->Enter(body);
  ++impl_->aliveCount;
  return Impl::MakeId(slot, body.generation);
}

void PhysicsWorld::Update(BodyId id, const BoxPose& pose) {
  Impl::Body* body = impl_->Find(id);
  if (!body || SamePose(body->pose, pose)) return;
  body->pose = pose;
  impl_->Place(*body);
}

void PhysicsWorld::SetEnabled(BodyId id, bool enabled) {
  Impl::Body* body = impl_->Find(id);
  if (!body || body->enabled == enabled) return;
  body->enabled = enabled;
  if (enabled) {
    impl_->Enter(*body);
  } else {
    impl_->Leave(*body, id);
  }
}

void PhysicsWorld::SetTrigger(BodyId id, bool trigger) {
  if (Impl::Body* body = impl_->Find(id)) body->trigger = trigger;
}

void PhysicsWorld::SetLayer(BodyId id, int layer) {
  CheckLayer(layer);
  Impl::Body* body = impl_->Find(id);
  if (!body || body->layer == layer) return;
  const bool filtered = impl_->Filtered(body->layer) || impl_->Filtered(layer);
  body->layer = layer;
  // While both layers touch everything, the pairs stand as they are and only the raycast sees the change.
  if (!body->enabled || !filtered) return;
  impl_->Leave(*body, id);
  impl_->Enter(*body);
}

void PhysicsWorld::SetLayersCollide(int a, int b, bool collide) {
  CheckLayer(a);
  CheckLayer(b);
  auto set = [&](int from, int to) {
    std::uint32_t& mask = impl_->collidesWith[static_cast<std::size_t>(from)];
    mask = collide ? (mask | LayerBit(to)) : (mask & ~LayerBit(to));
  };
  set(a, b);
  set(b, a);
  impl_->Refilter(LayerBit(a) | LayerBit(b));
}

void PhysicsWorld::Remove(BodyId id) {
  Impl::Body* body = impl_->Find(id);
  if (!body) return;
  if (body->enabled) impl_->Leave(*body, id);
  body->alive = false;
  body->enabled = false;
  body->generation = body->generation == kMaxGeneration ? 1 : body->generation + 1;
  impl_->freeSlots.push_back(id & kSlotMask);
  --impl_->aliveCount;
}

bool PhysicsWorld::Contains(BodyId id) const {
  return impl_->Find(id) != nullptr;
}

std::size_t PhysicsWorld::BodyCount() const {
  return impl_->aliveCount;
}

const std::vector<BodyContact>& PhysicsWorld::FindContacts() {
  Impl& impl = *impl_;
  impl.world.computeOverlappingPairs();
  impl.CollectOverlaps();
  impl.fresh.clear();
  std::set_difference(impl.current.begin(), impl.current.end(), impl.previous.begin(), impl.previous.end(),
                      std::back_inserter(impl.fresh), ContactKeyLess);
  std::swap(impl.previous, impl.current);
  return impl.fresh;
}

std::optional<BodyRayHit> PhysicsWorld::Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance,
                                                std::uint32_t ignoreLayerMask) const {
  const float length = glm::length(direction);
  if (!(length > 0.0f) || !std::isfinite(length) || !(maxDistance >= 0.0f)) return std::nullopt;
  const glm::vec3 dir = direction / length;
  const float reach = std::min(maxDistance, kMaxRayDistance);
  Impl::RayCollector collector(*impl_, origin, dir, reach, ignoreLayerMask);
  const glm::vec3 end = origin + dir * collector.m_lambda_max;
  const btVector3 from(origin.x, origin.y, origin.z), to(end.x, end.y, end.z);
  impl_->broadphase.rayTest(from, to, collector);
  impl_->crowd.rayTest(from, to, collector);
  return collector.best;
}

}  // namespace finlines
