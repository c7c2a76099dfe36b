/*
 * Keeps an idle fish swimming. In each frame where its navigation agent has no path, the wanderer
 * asks the shared point provider for a random spot on the mesh around the fish and sends the agent
 * there. The provider publishes itself in a static handle when it wakes; until then, or while the
 * fish follows a route, no destination is given.
 */
#include "fish/tank_wandering.h"

#include "fish/fish_actor.h"

namespace finlines {
namespace {

constexpr int kAttempts = 30;
constexpr float kProjectionDistance = 1.0f;

}  // namespace

void GetPoint::Awake() {
  Instance = this;
}

bool GetPoint::RandomPoint(Vec3 center, float range, Vec3& result) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Vec3 candidate = center + random().InsideUnitSphere() * range;
    // A candidate can fall off the mesh, so it counts only if mesh is found within 1 unit of it;
    // otherwise the next attempt draws a new one.
    if (std::optional<Vec3> onMesh = scene().navigation().SamplePosition(candidate, kProjectionDistance)) {
      result = *onMesh;
      return true;
    }
  }
  result = Vec3{0.0f};
  return false;
}

Vec3 GetPoint::GetRandomPoint(const ObjectRef& point, float radius) {
  const SceneObject* around = point.get();
  Vec3 center = around ? around->transform().position() : transform().position();
  Vec3 found;
  // A radius of exactly 0 selects the provider's own Range.
  if (RandomPoint(center, radius == 0.0f ? Range : radius, found)) return found;
  // After 30 failed attempts the answer is the centre object's own position, or the world origin
  // when there is no such object.
  return around ? around->transform().position() : Vec3{0.0f};
}

void Ai::Start() {
  agent = GetComponent<NavAgent>();
  // The fish's own actor: another fish's route request must not hold this one back.
  _characterController = GetComponent<CharacterController>();
}

void Ai::Update() {
  NavAgent* own = agent.get();
  GetPoint* provider = GetPoint::Instance.get();
  if (!own || !provider || own->hasPath()) return;
  if (const CharacterController* actor = _characterController.get(); actor && actor->isfollowPath) return;
  own->SetDestination(provider->GetRandomPoint(&gameObject(), radius));
}

}  // namespace finlines
