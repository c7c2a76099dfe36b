#include "shark/threat_mark.h"

#include <algorithm>

#include <glm/geometric.hpp>

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "level/game_manager.h"
#include "platform/physics.h"

namespace finlines {

namespace {

Vec2 Across(Vec3 v) {
  return Vec2{v.x, v.z};
}

// Half the longest side of a collider across the water, as its object is scaled.
float HalfLength(const BoxCollider* box) {
  if (!box) return 0.0f;
  const Vec3 size = box->size * box->gameObject().transform().lossyScale();
  return 0.5f * std::max(size.x, size.z);
}

}  // namespace

void ThreatMark::Start() {
  _gameManager = FindFirst<GameManager>();
  SceneObject* fish = transform().parent();
  _fish = fish ? fish->GetComponent<CharacterController>() : nullptr;
  _body = fish ? fish->GetComponent<BoxCollider>() : nullptr;
  _wanderer = fish ? fish->GetComponent<Ai>() : nullptr;
  SetActive(mark, false);
}

void ThreatMark::Update() {
  const CharacterController* actor = _fish.get();
  const GameManager* level = _gameManager.get();
  const SceneObject* shark = level ? level->SharkObject.get() : nullptr;
  if (!actor || !shark) return SetActive(mark, false);
  const Vec3 fishNow = actor->transform().position(), sharkNow = shark->transform().position();
  const bool moved = seenBefore && deltaTime() > 0.0f;
  // Only a fish off its wanderer (walking a drawn line) keeps to its course; a wandering one turns away
  // from the shark's water, so its own motion says nothing about where it will be.
  const Ai* wanderer = _wanderer.get();
  const bool keepsCourse = moved && !(wanderer && wanderer->enabled());
  const Vec3 fishVelocity = keepsCourse ? (fishNow - lastFish) / deltaTime() : Vec3{0.0f};
  const Vec3 sharkVelocity = moved ? (sharkNow - lastShark) / deltaTime() : Vec3{0.0f};
  lastFish = fishNow;
  lastShark = sharkNow;
  seenBefore = true;
  if (Threatened(*shark, fishVelocity, sharkVelocity)) shownUntil = time() + holdSeconds;
  SetActive(mark, time() < shownUntil);
}

// Edible, in the tank (not out on a route), and within the shark's reach before long.
bool ThreatMark::Threatened(const SceneObject& shark, Vec3 fishVelocity, Vec3 sharkVelocity) const {
  const BoxCollider* body = _body.get();
  if (_fish->eatAible || !body || !body->enabled()) return false;
  const float reach = HalfLength(body) + HalfLength(shark.GetComponent<BoxCollider>()) + reachMargin;
  return ClosestApproach(_fish->transform().position(), fishVelocity, shark.transform().position(),
                         sharkVelocity, lookAhead) < reach;
}

float ThreatMark::ClosestApproach(Vec3 a, Vec3 velocityA, Vec3 b, Vec3 velocityB, float seconds) {
  const Vec2 apart = Across(a - b), closing = Across(velocityA - velocityB);
  const float speed2 = glm::dot(closing, closing);
  const float t = speed2 > 0.0f ? std::clamp(-glm::dot(apart, closing) / speed2, 0.0f, seconds) : 0.0f;
  return glm::length(apart + closing * t);
}

}  // namespace finlines
