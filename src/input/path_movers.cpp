/*
 * Lets the player draw a line with the pointer and then moves the object along it. A press empties
 * the line, the frames that follow append sampled points, and the release copies them and
 * schedules the run by method name. The tween works on that copy, and its completion empties the
 * line again. wayIndex is both the number of points drawn so far and the next slot to write, so it
 * is reset together with the line. The second type only plays a timed splash.
 */
#include "input/path_movers.h"

#include <fmt/format.h>

#include "fish/fish_actor.h"
#include "input/pointer_ray.h"
#include "level/game_manager.h"

namespace finlines {

void CarPathDraw::Start() {
  rb = GetComponent<RigidBody>();
  Agent = GetComponent<NavAgent>();
  finlines::SetEnabled(lr, false);
  wayIndex = 0;
  move = false;
  isMove = false;
  touchStartedOnPlayer = false;
}

// Line and wayIndex go back to zero together, so the first sample of the new drawing lands in slot
// 0.
void CarPathDraw::OnMouseDown() {
  isMove = false;
  finlines::SetEnabled(lr, true);
  wayIndex = 0;
  touchStartedOnPlayer = true;
  if (LineRenderer* l = lr.get()) l->SetPositionCount(0);
  currentWayPoint = 0;
}

void CarPathDraw::Update() {
  // The timer is tested before this frame's time is added, and only a hit resets it, so a miss is
  // retried on the next frame. With 0.02 s frames and a 0.05 s limit, the sum reaches 0.06 and a
  // point is taken every third frame.
  if (timer > timeForNextRay && touchStartedOnPlayer) Sample();
  timer += deltaTime();
  // Runs after the sampling, so a point taken in the release frame is still part of the copied
  // path.
  if (input().pointer.wentUp && touchStartedOnPlayer) Release();
}

void CarPathDraw::Sample() {
  Camera* camera = mainCamera();
  if (!camera) return;
  std::optional<RaycastHit> hit =
      HitUnderScreenPoint(scene(), *camera, input().pointer.position, kSampleDepth, kRayLength);
  if (!hit) return;
  if (LineRenderer* l = lr.get()) {
    // The count must grow before the write: with wayIndex 0 it becomes 1, which creates slot 0.
    l->SetPositionCount(wayIndex + 1);
    // Height comes from the object, not from the hit, so the path does not follow bumps in the
    // surface.
    l->SetPosition(wayIndex, Vec3{hit->point.x, transform().position().y, hit->point.z});
  }
  timer = 0.0f;
  ++wayIndex;
}

void CarPathDraw::Release() {
  move = true;
  touchStartedOnPlayer = false;
  SetPathPosition();
  Invoke("StartMove", 0.1f);
}

void CarPathDraw::SetPathPosition() {
  isMove = true;
  const LineRenderer* l = lr.get();
  // Without a line the count is 0, so the loop below never touches the null pointer.
  int count = l ? l->positionCount() : 0;
  Log(fmt::format("positions {}", count));
  movePathPoints.assign(size_t(count), Vec3{0.0f});
  for (int i = 0; i < count; ++i) movePathPoints[size_t(i)] = l->GetPosition(i);
}

std::vector<Vec3> CarPathDraw::GetMovePathPoints() {
  std::string text;
  for (const Vec3& p : movePathPoints)
    text += fmt::format("{}({}, {}, {})", text.empty() ? "" : ", ", p.x, p.y, p.z);
  Log("Move Path " + text);
  return movePathPoints;
}

void CarPathDraw::StartMove() {
  CancelInvoke("StartMove");
  // The tween may outlast this component, so the callback holds a handle and skips EndRun once it
  // is empty.
  Handle<CarPathDraw> self(this);
  tweens()
      .Path(gameObject(), GetMovePathPoints(), moveSpeed, CharacterController::AlongPath(PathType::Linear))
      .SetEase(Ease::Linear)
      .OnComplete([self] {
        if (CarPathDraw* mover = self.get()) mover->EndRun();
      });
}

void CarPathDraw::EndRun() {
  Log("Car Controller ");
  wayIndex = 0;
  isMove = false;
  if (LineRenderer* l = lr.get()) l->SetPositionCount(0);
  currentWayPoint = 0;
}

void Path1::Start() {
  touchStartedOnPlayer = false;
  wayIndex = 1;
  _characterController = FindFirst<CharacterController>();
  _gameManager = FindFirst<GameManager>();
}

// The splash is visible from 0.3 s to 0.8 s after the start.
Task Path1::WaterDropFX() {
  co_await Seconds{0.3f};
  SetActive(AquariamWaterDrop, true);
  co_await Seconds{0.5f};
  SetActive(AquariamWaterDrop, false);
}

void RegisterPathMovers() {
  // Some of these fields are private; the friend declaration in the class gives access. Release
  // schedules "StartMove" by the same string, so both must change together.
  RegisterType<CarPathDraw>("CarPathDraw")
      .Field("lr", &CarPathDraw::lr, "the drawn line")
      .Field("timeForNextRay", &CarPathDraw::timeForNextRay,
             "least time between two samples of the drawing, seconds")
      .Field("currentWayPoint", &CarPathDraw::currentWayPoint, "not read")
      .Field("nxtPoint", &CarPathDraw::nxtPoint, "not read")
      .Field("move", &CarPathDraw::move, "not read")
      .Field("isMove", &CarPathDraw::isMove, "a run along the recorded path is under way")
      .Field("wayPoints", &CarPathDraw::wayPoints, "not read")
      .Field("wayPoint", &CarPathDraw::wayPoint, "not read")
      .Field("movePathPoints", &CarPathDraw::movePathPoints, "the recorded path: a copy of the line's points")
      .Field("moveSpeed", &CarPathDraw::moveSpeed, "the duration of a run in seconds (not a speed)")
      .Method("StartMove", &CarPathDraw::StartMove)
      .Method("SetPathPosition", &CarPathDraw::SetPathPosition);
  RegisterType<Path1>("Path1")
      .Field("timeForNextRay", &Path1::timeForNextRay, "least time between two samples, seconds")
      .Field("movementSpeed", &Path1::movementSpeed, "not read")
      .Field("currentWayPoint", &Path1::currentWayPoint, "not read")
      .Field("wayIndex", &Path1::wayIndex, "line index of the next sample")
      .Field("move", &Path1::move, "not read")
      .Field("wayPoints", &Path1::wayPoints, "not read")
      .Field("wayPoints2", &Path1::wayPoints2, "not read")
      .Field("PrefWayPoint", &Path1::PrefWayPoint, "not read")
      .Field("wayPoint", &Path1::wayPoint, "not read")
      .Field("WaterDrop", &Path1::WaterDrop, "not read")
      .Field("AquariamWaterDrop", &Path1::AquariamWaterDrop,
             "the splash object switched on by the water-drop routine")
      .Field("velocity", &Path1::velocity, "not read")
      .Method("WaterDropFX", &Path1::WaterDropFX);
}

}  // namespace finlines
