#pragma once
#include <vector>

#include "platform/behaviour.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/render_data.h"

namespace finlines {

class CharacterController;

void RegisterPathDrawing();

// Draws a line of waypoint markers from the fish under the pointer and walks the fish along it.
class Player : public Behaviour {
 public:
  Handle<LineRenderer> lr;
  float timeForNextRay = 0.05f;
  float movementSpeed = 1.0f;  // not read: the follow speed is kFollowSpeed
  int32_t currentWayPoint = 0;
  int32_t wayIndex = 0;
  bool move = false;
  std::vector<ObjectRef> wayPoints;
  ObjectRef PrefWayPoint;
  TemplateRef wayPoint;
  Vec3 velocity{0.0f};
  ObjectRef PlayerComponent;

  static constexpr float kFollowSpeed = 1.25f;  // units per second
  static constexpr float kSampleDepth = 100.0f;
  static constexpr float kRayLength = 100.0f;

  void Start();
  void OnMouseDown();
  void Update();
  void OnDestroy();

  bool drawing() const { return touchStartedOnPlayer; }
  // From the press until the drawing ends, the drawer moves the fish and keeps its wanderer off.
  bool steering() const { return touchStartedOnPlayer || move; }
  // Drops the drawing and its markers and leaves the wanderer and agent as they are: whoever calls it
  // holds the fish from now on (a merge freezes it).
  void CancelDrawing();

 private:
  void Sample();
  void Release();
  void Follow();
  void DisplayLineRenderer();
  void HandOverToRoute();
  void EndFollow();
  void StopAndClear();
  void ClearMarkers();
  void ResetLine();
  void SetWandering(bool on);

  Handle<RigidBody> rb;
  float timer = 0.0f;
  bool touchStartedOnPlayer = false;
  Handle<NavAgent> aggent;
  Handle<LineRenderer> line;
  std::vector<Vec3> point;
  Handle<CharacterController> _characterController;
};

}  // namespace finlines
