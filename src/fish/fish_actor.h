#pragma once
#include <optional>
#include <vector>

#include "platform/behaviour.h"
#include "platform/navigation.h"
#include "platform/render_data.h"

namespace finlines {

class GameManager;
class ButtonManager;
class MergeScripts;
class Ai;

// The fish actor: protection window, drop-point reaction, route run, handle spin, earnings, being eaten.
class CharacterController : public Behaviour {
 public:
  ObjectRef PlayerComponent;
  TemplateRef WaterDrop;
  TemplateRef aquariumWater;
  ObjectRef noneBlink_obj;
  ObjectRef Blink_Obj;
  TemplateRef RediusObject;
  Handle<TextMesh> PlusText;
  TemplateRef MoneyImage;
  ObjectRef _Player;
  PathType pathsystem = PathType::CatmullRom;
  std::vector<Vec3> pathval_1{Vec3{0.0f}, Vec3{0.0f}, Vec3{0.0f}};
  std::vector<Vec3> pathval_2{Vec3{0.0f}, Vec3{0.0f}, Vec3{0.0f}};
  std::vector<Vec3> pathval_3{Vec3{0.0f}, Vec3{0.0f}, Vec3{0.0f}};
  int32_t setWayPoint = 0;
  int32_t MaxSpwanVal = 0;
  int32_t MinSpwanValue = 0;
  bool isfollowPath = false;
  bool eatAible = false;
  bool isHandel1 = false;
  bool isHandel2 = false;
  bool ishandel3 = false;
  Handle<NavAgent> _agent;

  static constexpr float kRouteSeconds = 4.0f;
  // Route and drawn-run tweens face along their path, looking 2 % of its length ahead.
  static PathOptions AlongPath(PathType type) { return PathOptions{type, PathOptions{}.resolution, 0.02f}; }
  static constexpr float kProtectedSeconds = 1.5f;

  void Start();
  void OnTriggerEnter(const Collision& other);

  Task CallPath();
  Task Handel_1();
  Task MoneyImageSpwan();
  Task EatAbail();
  Task CallBlinkFish();
  Task WaterDropFX();

  // The wanderer that route runs and drawings switch: the one on `PlayerComponent` (the fish itself
  // when that is not set).
  Ai* Wanderer() const;
  // Switches the wanderer and the navigation agent together, as every caller does. Switched on away
  // from the floor (a line or a route that ended over one of its holes), the fish first swims to the
  // nearest floor at its agent's speed and turning rate, where the agent would put it in one jump.
  void SetWandering(bool on);
  bool returningToFloor() const { return returning_; }

 private:
  void ReachDropPoint();
  void BittenByShark();
  void StartRoute();
  void EndRoute(int route);
  void SetHandleFlag(int route, bool on);
  void SpinHandles() const;
  // Level times multiplier; empty when nothing is earned (no shop or level known, income below 0).
  std::optional<int32_t> Earning() const;
  void CollectEarning();
  void ShowEarningText() const;
  void PulseMoneyIcon() const;
  void SpawnCoin();
  void Splash(Vec3 at, float lifetime) const;
  void SetOwnCollider(bool on) const;
  void SwitchWandering(bool on) const;
  Task ReturnToFloor(Vec3 floor, int run);

  Handle<GameManager> _gameManager;
  Handle<ButtonManager> _buttonManager;
  Handle<MergeScripts> _mergescript;
  bool returning_ = false;
  int returnRun_ = 0;  // each switch ends the swim to the floor of the one before
};

// An earning is the fish's level times this; empty below 0, where nothing is earned.
std::optional<int32_t> IncomeMultiplier(int32_t incomeValue);

}  // namespace finlines
