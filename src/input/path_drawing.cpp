#include "input/path_drawing.h"

#include <algorithm>
#include <cmath>

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "input/pointer_ray.h"

namespace finlines {
namespace {

// Steps from `from` towards `to` by at most `maxStep`, landing exactly on `to` when it is closer.
Vec3 MoveTowards(Vec3 from, Vec3 to, float maxStep) {
  Vec3 delta = to - from;
  float distance = glm::length(delta);
  if (distance <= maxStep || distance == 0.0f) return to;
  return from + delta / distance * maxStep;
}

bool SamePlace(Vec3 a, Vec3 b) {
  Vec3 d = a - b;
  return glm::dot(d, d) < 1e-10f;
}

// The agent takes a fish this close to the floor as standing on it: its snap there does not show.
constexpr float kOnFloor = 1e-3f;
// Far enough to find the floor from anywhere over the tank.
constexpr float kFloorSearch = 5.0f;

}  // namespace

void Player::Start() {
  aggent = GetComponent<NavAgent>();
  rb = GetComponent<RigidBody>();
  finlines::SetEnabled(lr, false);
  wayIndex = 1;
  move = false;
  touchStartedOnPlayer = false;
  // The fish this drawer sits on, never another fish that a scene-wide search might meet first.
  _characterController = GetComponent<CharacterController>();
}

void Player::OnMouseDown() {
  move = false;
  swimmingBack = false;
  ClearMarkers();
  SetWandering(false);
  finlines::SetEnabled(lr, true);
  touchStartedOnPlayer = true;
  ResetLine();
  currentWayPoint = 0;
  wayIndex = 1;
}

void Player::Update() {
  timer += deltaTime();
  const PointerState& pointer = input().pointer;
  if (pointer.held && timer > timeForNextRay && touchStartedOnPlayer) Sample();
  if (pointer.wentUp && touchStartedOnPlayer) Release();
  // Swims back only from the frame after the follow ends, which has had its step already.
  if (swimmingBack) SwimBack();
  if (move) Follow();
}

void Player::Sample() {
  Camera* camera = mainCamera();
  if (!camera) return;
  std::optional<RaycastHit> hit =
      HitUnderScreenPoint(scene(), *camera, input().pointer.position, kSampleDepth, kRayLength);
  if (!hit) return;
  Vec3 at{hit->point.x, transform().position().y, hit->point.z};
  SceneObject* marker = Instantiate(wayPoint, at);
  if (!marker) marker = &scene().CreateObject("WayPoint");  // an invisible marker keeps the line walkable
  marker->transform().SetPosition(at);
  wayPoints.push_back(marker);
  if (LineRenderer* l = lr.get()) {
    l->SetPositionCount(wayIndex + 1);
    l->SetPosition(wayIndex, at);
  }
  timer = 0.0f;
  ++wayIndex;
}

void Player::Release() {
  touchStartedOnPlayer = false;
  // A tap (or a drag that placed a single marker) has nothing to walk: it ends like a finished follow,
  // so the fish goes back to wandering instead of standing frozen.
  if (wayPoints.size() < 2) {
    EndFollow();
    return;
  }
  move = true;
}

void Player::Follow() {
  if (wayPoints.size() < 2) return;
  SceneObject* target = wayPoints[1].get();
  if (!target) return;
  Vec3 goal = target->transform().position();
  transform().LookAt(goal, kWorldUp);
  transform().SetPosition(MoveTowards(transform().position(), goal, kFollowSpeed * deltaTime()));
  DisplayLineRenderer();
  if (LineRenderer* l = lr.get()) l->SetPosition(0, transform().position());
  if (SamePlace(transform().position(), goal)) {
    wayPoints.erase(wayPoints.begin() + 1);
    Remove(*target, 0.1f);
    ++currentWayPoint;
  }
  const CharacterController* actor = _characterController.get();
  if (actor && actor->isfollowPath) HandOverToRoute();
  if (currentWayPoint == wayIndex - 2) EndFollow();
}

void Player::DisplayLineRenderer() {
  LineRenderer* l = lr.get();
  if (!l) return;
  int count = static_cast<int>(wayPoints.size());
  l->SetPositionCount(count);
  for (int i = 1; i < count; ++i) {
    if (const SceneObject* marker = wayPoints[size_t(i)].get())
      l->SetPosition(i, marker->transform().position());
  }
}

// The fish met the drop point: its route takes over, with the wanderer and agent kept off.
void Player::HandOverToRoute() {
  StopAndClear();
  currentWayPoint = 1;
  SetWandering(false);
}

// A line may end over a hole in the floor (the shark's lane, the water round the drop point), where the
// agent cannot stand and would put the fish on the floor in one jump; the fish swims there instead.
void Player::EndFollow() {
  StopAndClear();
  const CharacterController* actor = _characterController.get();
  if (actor && actor->isfollowPath) return;
  if (std::optional<Vec3> floor = FloorToSwimBackTo()) {
    swimmingBack = true;
    floorPoint = *floor;
    return;
  }
  SetWandering(true);
}

std::optional<Vec3> Player::FloorToSwimBackTo() const {
  if (!FishAgent()) return std::nullopt;  // nothing would snap it
  const Vec3 at = transform().position();
  std::optional<Vec3> floor = scene().navigation().SamplePosition(at, kFloorSearch);
  if (!floor || glm::distance(*floor, at) <= kOnFloor) return std::nullopt;
  return floor;
}

// At the agent's own speed and turning rate, so that the hand-over to it shows no change of pace.
void Player::SwimBack() {
  const CharacterController* actor = _characterController.get();
  if (actor && actor->isfollowPath) {  // met the drop point on the way: the route has the fish
    swimmingBack = false;
    return;
  }
  if (const NavAgent* agent = FishAgent()) {
    TurnTowards(floorPoint, agent->angularSpeed * deltaTime());
    transform().SetPosition(MoveTowards(transform().position(), floorPoint, agent->speed * deltaTime()));
    if (LineRenderer* l = lr.get()) l->SetPosition(0, transform().position());
    if (!SamePlace(transform().position(), floorPoint)) return;
  }
  swimmingBack = false;
  SetWandering(true);
}

const NavAgent* Player::FishAgent() const {
  const CharacterController* actor = _characterController.get();
  return actor ? actor->_agent.get() : aggent.get();
}

// Turns about world up only, by at most `maxDegrees`.
void Player::TurnTowards(Vec3 point, float maxDegrees) {
  Vec3 flat = point - transform().position();
  flat.y = 0.0f;
  if (glm::dot(flat, flat) < 1e-10f) return;
  const Quat now = transform().rotation();
  const Quat wanted = LookRotation(flat);
  const float degrees = glm::degrees(2.0f * std::acos(std::min(1.0f, std::fabs(glm::dot(now, wanted)))));
  if (degrees <= maxDegrees) {
    transform().SetRotation(wanted);
    return;
  }
  transform().SetRotation(glm::slerp(now, wanted, maxDegrees / degrees));
}

void Player::CancelDrawing() {
  touchStartedOnPlayer = false;
  swimmingBack = false;
  StopAndClear();
}

// The markers belong to the drawing: a fish removed mid-drawing takes them along.
void Player::OnDestroy() {
  ClearMarkers();
}

void Player::StopAndClear() {
  move = false;
  ClearMarkers();
  currentWayPoint = 0;
  wayIndex = 1;
  ResetLine();
}

void Player::ClearMarkers() {
  for (const ObjectRef& marker : wayPoints) {
    if (SceneObject* m = marker.get()) Remove(*m);
  }
  wayPoints.clear();
}

void Player::ResetLine() {
  if (LineRenderer* l = lr.get()) {
    l->SetPositionCount(1);
    l->SetPosition(0, transform().position());
  }
}

void Player::SetWandering(bool on) const {
  if (const CharacterController* actor = _characterController.get()) actor->SetWandering(on);
}

void RegisterPathDrawing() {
  RegisterType<Player>("Player")
      .Field("lr", &Player::lr, "the drawn line")
      .Field("timeForNextRay", &Player::timeForNextRay,
             "least time between two samples of the drawing, seconds")
      .Field("movementSpeed", &Player::movementSpeed, "not read: the fish follows at 1.25 units per second")
      .Field("currentWayPoint", &Player::currentWayPoint, "waypoints reached in the current follow")
      .Field("wayIndex", &Player::wayIndex, "line index the next waypoint takes while drawing")
      .Field("move", &Player::move, "the fish is following the drawn waypoints")
      .Field("wayPoints", &Player::wayPoints, "the waypoint markers placed since the last press")
      .Field("PrefWayPoint", &Player::PrefWayPoint, "not read")
      .Field("wayPoint", &Player::wayPoint, "the waypoint marker template placed at each sample")
      .Field("velocity", &Player::velocity, "not read")
      .Field("PlayerComponent", &Player::PlayerComponent, "not read by this type");
}

}  // namespace finlines
