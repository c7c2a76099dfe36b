#include "platform/physics.h"

#include <algorithm>
#include <unordered_map>

#include "platform/physics_world.h"
#include "platform/scene.h"
#include "platform/type_registry.h"

namespace finlines {
namespace {

constexpr Vec3 kGravity{0.0f, -9.81f, 0.0f};
constexpr float kMinMass = 1.0e-7f;

// The box in world terms: the object's scale stretches both the size and the centre offset.
BoxPose PoseOf(const BoxCollider& collider) {
  const Transform& t = collider.transform();
  const Vec3 scale = t.lossyScale();
  BoxPose pose;
  pose.position = t.position();
  pose.rotation = t.rotation();
  pose.halfExtents = glm::abs(collider.size * scale) * 0.5f;
  pose.center = collider.center * scale;
  return pose;
}

// Layers beyond the 32 a mask can hold are treated as the default layer.
int PhysicsLayerOf(const SceneObject& object) {
  return object.layer >= 0 && object.layer <= 31 ? object.layer : kDefaultLayer;
}

// The rigid body a collider moves with: its own object's or the nearest ancestor's.
const RigidBody* AttachedBody(const SceneObject& object) {
  for (const SceneObject* o = &object; o; o = o->transform().parent()) {
    if (const RigidBody* body = o->GetComponent<RigidBody>()) return body;
  }
  return nullptr;
}

// Colliders of one object, or of one rigid body's hierarchy, never touch each other.
bool SameBody(const SceneObject& a, const SceneObject& b) {
  if (&a == &b) return true;
  const RigidBody* bodyA = AttachedBody(a);
  return bodyA && bodyA == AttachedBody(b);
}

void Integrate(RigidBody& body, float dt) {
  if (body.isKinematic || !body.enabled()) {
    body.ClearForces();
    return;
  }
  Vec3 acceleration = body.pendingForce() / std::max(body.mass, kMinMass);
  if (body.useGravity) acceleration += kGravity;
  body.velocity += acceleration * dt;
  body.velocity *= std::max(0.0f, 1.0f - body.drag * dt);
  Transform& t = body.transform();
  t.SetPosition(t.position() + body.velocity * dt);
  body.ClearForces();
}

}  // namespace

struct Physics::Impl {
  struct Entry {
    Handle<BoxCollider> collider;
    BodyId body = kNoBody;
    uint64_t seenStep = 0;
  };

  explicit Impl(Scene& scene) : scene(scene) {}

  Scene& scene;
  // Made with the first collider: every scene owns a Physics, including scratch scenes that never step.
  std::unique_ptr<PhysicsWorld> world;
  // In registration order, so removals (and the ids handed out after them) repeat run to run. Each
  // collider keeps its own place in it.
  std::vector<Entry> entries;
  std::unordered_map<BodyId, size_t> entryOfBody;
  size_t droppedEntries = 0;  // entries of removed colliders not yet swept out
  uint64_t step = 0;

  PhysicsWorld& World() {
    if (!world) world = std::make_unique<PhysicsWorld>();
    return *world;
  }

  void IntegrateBodies(float dt) {
    scene.ForEachActive<RigidBody>([dt](RigidBody& body) { Integrate(body, dt); });
  }

  // Colliders on active objects come from the scene's index; any other known collider is switched off
  // (its object went inactive) or dropped (it was destroyed).
  void SyncColliders() {
    ++step;
    scene.ForEachActive<BoxCollider>([this](BoxCollider& collider) { Sync(collider); });
    SweepUnseen();
  }

  void Sync(BoxCollider& collider) {
    Entry& entry = EntryFor(collider);
    entry.seenStep = step;
    PhysicsWorld& w = World();
    w.Update(entry.body, PoseOf(collider));
    w.SetTrigger(entry.body, collider.isTrigger);
    w.SetLayer(entry.body, PhysicsLayerOf(collider.gameObject()));
    w.SetEnabled(entry.body, collider.enabled());
  }

  Entry& EntryFor(BoxCollider& collider) {
    if (collider.physicsEntry_ != BoxCollider::kNoEntry) return entries[collider.physicsEntry_];
    BodyDesc desc;
    desc.pose = PoseOf(collider);
    desc.trigger = collider.isTrigger;
    desc.layer = PhysicsLayerOf(collider.gameObject());
    desc.enabled = collider.enabled();
    entries.push_back(Entry{&collider, World().Add(desc), step});
    collider.physicsEntry_ = entries.size() - 1;
    entryOfBody.emplace(entries.back().body, collider.physicsEntry_);
    return entries.back();
  }

  void SweepUnseen() {
    for (Entry& entry : entries) {
      if (entry.body == kNoBody) continue;
      if (!entry.collider) {
        Drop(entry);
      } else if (entry.seenStep != step) {
        World().SetEnabled(entry.body, false);
      }
    }
    // Rebuilding the indexes after every removed coin would cost more than the dropped entries do.
    if (droppedEntries * 4 >= entries.size()) DropRemoved();
  }

  void Drop(Entry& entry) {
    World().Remove(entry.body);
    entryOfBody.erase(entry.body);
    entry.body = kNoBody;
    ++droppedEntries;
  }

  void DropRemoved() {
    droppedEntries = 0;
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.body == kNoBody; }),
        entries.end());
    entryOfBody.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (BoxCollider* collider = entries[i].collider.get()) collider->physicsEntry_ = i;
      entryOfBody.emplace(entries[i].body, i);
    }
  }

  BoxCollider* ColliderOf(BodyId body) const {
    const auto it = entryOfBody.find(body);
    return it == entryOfBody.end() ? nullptr : entries[it->second].collider.get();
  }

  void CollectContacts(std::vector<Contact>& began) {
    if (!world) return;
    const size_t first = began.size();
    for (const BodyContact& contact : world->FindContacts()) {
      BoxCollider* a = ColliderOf(contact.first);
      BoxCollider* b = ColliderOf(contact.second);
      if (!a || !b || SameBody(a->gameObject(), b->gameObject())) continue;
      began.push_back(MakeContact(a->gameObject(), b->gameObject(), contact.kind == ContactKind::Trigger));
    }
    // Body ids are reused, so the world's order is only a tie-break after object creation order.
    std::stable_sort(began.begin() + static_cast<std::ptrdiff_t>(first), began.end(), CreatedEarlier);
  }

  static Contact MakeContact(SceneObject& a, SceneObject& b, bool trigger) {
    if (b.creationIndex() < a.creationIndex()) return Contact{&b, &a, trigger};
    return Contact{&a, &b, trigger};
  }

  static bool CreatedEarlier(const Contact& x, const Contact& y) {
    const uint64_t xa = x.a->creationIndex();
    const uint64_t ya = y.a->creationIndex();
    return xa != ya ? xa < ya : x.b->creationIndex() < y.b->creationIndex();
  }
};

void BoxCollider::OnEnabledChanged(bool on) {
  scene().physics().ColliderSwitched(*this, on);
}

Physics::Physics(Scene& scene) : impl_(std::make_unique<Impl>(scene)) {}

Physics::~Physics() = default;

void Physics::Step(float dt, std::vector<Contact>& began) {
  impl_->IntegrateBodies(dt);
  impl_->SyncColliders();
  impl_->CollectContacts(began);
}

std::optional<RaycastHit> Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance) const {
  constexpr uint32_t kIgnored = 1u << kIgnoreRaycastLayer;
  // A collider switched off (or its object deactivated) since the last step must not block the ray, so
  // it leaves the world now and the ray is cast again.
  if (!impl_->world) return std::nullopt;
  for (;;) {
    const std::optional<BodyRayHit> hit = impl_->world->Raycast(origin, direction, maxDistance, kIgnored);
    if (!hit) return std::nullopt;
    BoxCollider* collider = impl_->ColliderOf(hit->body);
    if (collider && collider->isActiveAndEnabled()) {
      return RaycastHit{hit->point, hit->distance, &collider->gameObject()};
    }
    impl_->world->SetEnabled(hit->body, false);
  }
}

void Physics::ColliderSwitched(const BoxCollider& collider, bool on) {
  // Not seen by a step yet: the next one adds it as it is.
  if (collider.physicsEntry_ == BoxCollider::kNoEntry) return;
  const bool live = on && collider.gameObject().activeInHierarchy();
  impl_->World().SetEnabled(impl_->entries[collider.physicsEntry_].body, live);
}

void Physics::IgnoreLayerCollision(int a, int b, bool ignore) {
  impl_->World().SetLayersCollide(a, b, !ignore);
}

void RegisterPhysics() {
  RegisterType<BoxCollider>("BoxCollider")
      .Field("center", &BoxCollider::center, "centre of the box relative to the object, before its scale")
      .Field("size", &BoxCollider::size, "size of the box, scaled by the object's scale")
      .Field("isTrigger", &BoxCollider::isTrigger,
             "reports entries without pushing (a trigger volume) instead of a solid box");
  RegisterType<RigidBody>("RigidBody")
      .Field("mass", &RigidBody::mass, "mass of the body")
      .Field("drag", &RigidBody::drag, "linear damping per second")
      .Field("useGravity", &RigidBody::useGravity, "gravity pulls the body down")
      .Field("isKinematic", &RigidBody::isKinematic, "moved only by its transform, not by forces");
}

}  // namespace finlines
