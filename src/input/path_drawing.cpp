/*
 * Lets the player draw a path from a fish and then moves the fish along it. A press drops the
 * previous drawing and stops the wandering, samples taken while the pointer is held add markers
 * and line points, and the release starts the follow. The follow steers towards the marker at
 * index 1 and erases it on arrival. It ends by leaving the fish to its route or by letting it
 * wander again. The marker list, wayIndex and currentWayPoint must be reset together, because the
 * end of the follow is computed from the two counters.
 */
#include "input/path_drawing.h"

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "input/pointer_ray.h"

namespace finlines {
namespace {

// Compares the squared distance, so places less than 0.00001 units apart count as the same.
bool SamePlace(Vec3 a, Vec3 b) {
  Vec3 d = a - b;
  return glm::dot(d, d) < 1e-10f;
}

}  // namespace

void Player::Start() {
  aggent = GetComponent<NavAgent>();
  rb = GetComponent<RigidBody>();
  finlines::SetEnabled(lr, false);
  // Line point 0 belongs to the fish itself, so the first sample takes index 1.
  wayIndex = 1;
  move = false;
  touchStartedOnPlayer = false;
  // The fish this drawer sits on, never another fish that a scene-wide search might meet first.
  _characterController = GetComponent<CharacterController>();
}

void Player::OnMouseDown() {
  move = false;
  ClearMarkers();
  // Besides switching off the wanderer and agent, this ends a return to the floor that is still
  // under way, which would otherwise go on moving the fish during the drawing.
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
  // The timer restarts at each placed marker, so at the default 0.05 s a held pointer places at
  // most about 20 markers a second.
  if (pointer.held && timer > timeForNextRay && touchStartedOnPlayer) Sample();
  if (pointer.wentUp && touchStartedOnPlayer) Release();
  if (move) Follow();
}

void Player::Sample() {
  Camera* camera = mainCamera();
  if (!camera) return;
  std::optional<RaycastHit> hit =
      HitUnderScreenPoint(scene(), *camera, input().pointer.position, kSampleDepth, kRayLength);
  if (!hit) return;
  // Only x and z come from the hit. Keeping the fish's own height makes the path level, so the
  // fish neither climbs nor dives to the surface that the ray met.
  Vec3 at{hit->point.x, transform().position().y, hit->point.z};
  SceneObject* marker = Instantiate(wayPoint, at);
  if (!marker) marker = &scene().CreateObject("WayPoint");  // an invisible marker keeps the line walkable
  marker->transform().SetPosition(at);
  wayPoints.push_back(marker);
  if (LineRenderer* l = lr.get()) {
    // The line needs one point more than the index being written: the first sample has wayIndex 1,
    // so the count becomes 2, the fish and this marker.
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
  // The marker at index 0 is never a goal; it only holds the place that the line gives to the
  // fish. Erasing index 1 on arrival moves the next marker into it, so the goal advances without a
  // cursor.
  SceneObject* target = wayPoints[1].get();
  if (!target) return;
  Vec3 goal = target->transform().position();
  transform().LookAt(goal, kWorldUp);
  transform().SetPosition(MoveTowards(transform().position(), goal, kFollowSpeed * deltaTime()));
  DisplayLineRenderer();
  // Must follow DisplayLineRenderer, which sets the point count and fills the points from 1 up;
  // point 0 is the moving fish.
  if (LineRenderer* l = lr.get()) l->SetPosition(0, transform().position());
  if (SamePlace(transform().position(), goal)) {
    wayPoints.erase(wayPoints.begin() + 1);
    Remove(*target, 0.1f);
    ++currentWayPoint;
  }
  const CharacterController* actor = _characterController.get();
  if (actor && actor->isfollowPath) HandOverToRoute();
  // With n markers wayIndex is n + 1 and n - 1 of them are goals, so the follow is over at
  // wayIndex - 2 arrivals: three markers give wayIndex 4 and an end after 2. After a hand-over
  // wayIndex is 1 and the test compares 1 with -1, so EndFollow does not run as well.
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

void Player::EndFollow() {
  StopAndClear();
  const CharacterController* actor = _characterController.get();
  // A fish on a route stays switched off here, since the wanderer's agent would pull it away from
  // the route.
  if (!actor || !actor->isfollowPath) SetWandering(true);
}

void Player::CancelDrawing() {
  touchStartedOnPlayer = false;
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
  // Shrinks the line to a single point at the fish, which leaves no segment of the old path.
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

void Player::SetWandering(bool on) {
  if (CharacterController* actor = _characterController.get()) actor->SetWandering(on);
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
