#pragma once
#include <fmt/format.h>

#include <string>

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "input/fish_selection.h"
#include "input/path_drawing.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "support/engine_fixture.h"
#include "support/level_scene.h"

namespace finlines::testing {

// A tutorial level built in code: a switched-off level controller and shop (only their flags take part;
// the test plays the player by setting them), a drop point and fish made by the test. The tutorial and
// the hint only watch a fish: its tag, collider, level, route flag and drawer; of its own behaviours
// only the wanderer and agent are on, for the tutorial to stop.
class TutorialSceneTest : public EngineFixture {
 public:
  TutorialSceneTest() {
    frameTime = 0.05f;
    LevelScene level = NewLevelScene(*engine);
    game = &level.game;
    shop = &level.shop;
  }

  SceneObject& DropPoint(Vec3 at) {
    SceneObject& drop = scene().CreateObject("DropPoint");
    drop.transform().SetPosition(at);
    return drop;
  }

  SceneObject& Fish(Vec3 at, int32_t level = 1) {
    SceneObject& fish = scene().CreateObject(fmt::format("fish{}", ++fishMade));
    fish.SetTag("fish");
    fish.transform().SetPosition(at);
    fish.AddComponent<BoxCollider>().size = Vec3{0.5f};
    MergeScripts& selection = fish.AddComponent<MergeScripts>();
    selection.SetEnabled(false);
    selection.fishLevel = level;
    fish.AddComponent<CharacterController>().SetEnabled(false);
    fish.AddComponent<Player>().SetEnabled(false);
    fish.AddComponent<NavAgent>();
    fish.AddComponent<Ai>();
    return fish;
  }

  // One frame with the pointer going down at a screen point, then lifted.
  void Press(Vec2 at = Vec2{0.0f}) {
    InputState& in = engine->input();
    in.pointer.wentDown = true;
    in.pointer.held = true;
    in.pointer.position = at;
    Frames(1);
    in.pointer.wentDown = false;
    in.pointer.held = false;
  }

  GameManager* game = nullptr;
  ButtonManager* shop = nullptr;
  int fishMade = 0;
};

}  // namespace finlines::testing
