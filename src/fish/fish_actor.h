#pragma once
#include <vector>

#include "platform/behaviour.h"
#include "platform/navigation.h"
#include "platform/render_data.h"

namespace finlines {

class GameManager;
class ButtonManager;
class MergeScripts;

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

  void Start();
  void OnTriggerEnter(const Collision& other);

  Task CallPath();
  Task Handel_1();
  Task MoneyImageSpwan();
  Task EatAbail();
  Task CallBlinkFish();
  Task WaterDropFX();

 private:
  Handle<GameManager> _gameManager;
  Handle<ButtonManager> _buttonManager;
  Handle<MergeScripts> _mergescript;
};

}  // namespace finlines
