#pragma once
#include <string>

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "input/fish_selection.h"
#include "input/path_drawing.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/physics.h"
#include "platform/scene_file.h"
#include "support/engine_fixture.h"
#include "support/level_scene.h"

namespace finlines::testing {

// The parts of one fish, as a fish template builds them.
struct FishParts {
  SceneObject* object = nullptr;
  CharacterController* actor = nullptr;
  Ai* wanderer = nullptr;
  NavAgent* agent = nullptr;
  BoxCollider* collider = nullptr;
  MergeScripts* selection = nullptr;
  Player* drawer = nullptr;
  SceneObject* normalLook = nullptr;
  SceneObject* blinkLook = nullptr;
};

// A level scene built in code: a level controller and a shop whose own routines stay off (so only the
// fish act), the route handles, the money icon, a world text for earnings and fish made like templates.
class FishSceneTest : public EngineFixture {
 protected:
  FishSceneTest() { NewLevel(); }

  // Replaces the scene by a new level without fish.
  void NewLevel() {
    LevelScene built = NewLevelScene(*engine);
    level = &built.game;
    shop = &built.shop;
    level->maxWaypoint = 4;
    for (ObjectRef GameManager::*handle :
         {&GameManager::handel1, &GameManager::handel2, &GameManager::handel3}) {
      level->*handle = &scene().CreateObject("Handle");
    }
    level->MoneyImage = &scene().CreateObject("MoneyIcon");
    plusText = &scene().CreateObject("PlusText").AddComponent<TextMesh>();
    plusText->text = "$0";
  }

  static TemplateRef Template(const std::string& name) {
    return ParseBlueprint("{\"name\": \"" + name + "\"}", name + ".json");
  }

  FishParts AddFish(const std::string& name, int32_t fishLevel = 1, Vec3 position = Vec3{0.0f}) {
    FishParts f;
    SceneObject& o = scene().CreateObject(name);
    o.SetTag("fish");
    o.transform().SetPosition(position);
    f.object = &o;
    f.collider = &o.AddComponent<BoxCollider>();
    f.collider->isTrigger = true;
    f.collider->size = Vec3{0.3f};
    f.agent = &o.AddComponent<NavAgent>();
    f.wanderer = &o.AddComponent<Ai>();
    f.selection = &o.AddComponent<MergeScripts>();
    f.selection->fishLevel = fishLevel;
    f.selection->SetEnabled(false);  // merging is not under test here
    f.drawer = &o.AddComponent<Player>();
    f.actor = &o.AddComponent<CharacterController>();
    f.normalLook = &scene().CreateObject("Normal", &o);
    f.blinkLook = &scene().CreateObject("Blink", &o);
    f.blinkLook->SetActive(false);
    CharacterController& a = *f.actor;
    a.PlayerComponent = &o;
    a.WaterDrop = splash;
    a.aquariumWater = tankWater;
    a.RediusObject = radius;
    a.MoneyImage = coin;
    a.PlusText = plusText;
    a.noneBlink_obj = f.normalLook;
    a.Blink_Obj = f.blinkLook;
    a.pathval_1 = {Vec3{0, 0, 1}, Vec3{0, 0, 2}, Vec3{0, 0, 3}};
    a.pathval_2 = {Vec3{1, 0, 0}, Vec3{2, 0, 0}, Vec3{3, 0, 0}};
    a.pathval_3 = {Vec3{-1, 0, 0}, Vec3{-2, 0, 0}, Vec3{-3, 0, 0}};
    return f;
  }

  int CountNamed(const std::string& name) const {
    int n = 0;
    for (const auto& o : engine->scene().objects()) n += o->name == name ? 1 : 0;
    return n;
  }

  static Collision Touching(const std::string& tag) { return Collision{{}, tag, tag}; }

  // Runs whole frames until the clock has reached `t` (within rounding).
  void RunUntil(double t) {
    while (engine->time() + kTimeEpsilon < t) engine->Step(frameTime);
  }

  TemplateRef splash = Template("Splash");
  TemplateRef tankWater = Template("TankWater");
  TemplateRef radius = Template("Radius");
  TemplateRef coin = Template("Coin");
  GameManager* level = nullptr;
  ButtonManager* shop = nullptr;
  TextMesh* plusText = nullptr;
};

}  // namespace finlines::testing
