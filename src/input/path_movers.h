#pragma once
#include <vector>

#include "platform/behaviour.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/render_data.h"

namespace finlines {

class CharacterController;
class GameManager;

void RegisterPathMovers();

// Records a line under the pointer while it is drawn and, 0.1 s after the release, runs its object
// along the whole line in `moveSpeed` seconds.
class CarPathDraw : public Behaviour {
 public:
  Handle<LineRenderer> lr;
  float timeForNextRay = 0.05f;
  bool move = false;
  bool isMove = false;
  std::vector<ObjectRef> wayPoints;
  TemplateRef wayPoint;

  static constexpr float kSampleDepth = 150.0f;
  static constexpr float kRayLength = 200.0f;

  void Start();
  void OnMouseDown();
  void Update();
  void SetPathPosition();
  std::vector<Vec3> GetMovePathPoints();
  void StartMove();

  bool drawing() const { return touchStartedOnPlayer; }

 private:
  friend void RegisterPathMovers();
  void Sample();
  void Release();
  void EndRun();

  Handle<RigidBody> rb;
  float timer = 0.0f;
  int32_t currentWayPoint = 0;  // designer-set, not read
  int32_t wayIndex = 0;
  int32_t nxtPoint = 2;  // designer-set, not read
  bool touchStartedOnPlayer = false;
  std::vector<Vec3> movePathPoints;  // designer-set; replaced at each release
  float moveSpeed = 5.0f;            // designer-set: the run's duration in seconds
  Handle<NavAgent> Agent;
};

// Carries the drawing fields of the path family but draws nothing; only its water-drop routine acts.
class Path1 : public Behaviour {
 public:
  float timeForNextRay = 0.05f;
  float movementSpeed = 1.0f;
  int32_t currentWayPoint = 0;
  int32_t wayIndex = 0;
  bool move = false;
  std::vector<ObjectRef> wayPoints;
  std::vector<ObjectRef> wayPoints2;
  ObjectRef PrefWayPoint;
  TemplateRef wayPoint;
  TemplateRef WaterDrop;
  ObjectRef AquariamWaterDrop;
  Vec3 velocity{0.0f};

  void Start();
  Task WaterDropFX();

 private:
  bool touchStartedOnPlayer = false;
  Handle<CharacterController> _characterController;
  Handle<GameManager> _gameManager;
};

}  // namespace finlines
