#pragma once
#include <string>

#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/engine.h"

namespace finlines::testing {

// A level scene laid out as the level files lay it out, a "GameManager" object with the level controller
// and a "Shop" object with the shop, both switched off: only their fields take part, and the test sets
// them. The controller is the running level's (GameManager::gManager), as its Start would make it.
struct LevelScene {
  Scene& scene;
  GameManager& game;
  ButtonManager& shop;
};

inline LevelScene NewLevelScene(Engine& engine, int buildIndex = 1, const std::string& name = "level") {
  Scene& scene = engine.NewScene(name, buildIndex);
  GameManager& game = scene.CreateObject("GameManager").AddComponent<GameManager>();
  game.SetEnabled(false);
  GameManager::gManager = &game;
  ButtonManager& shop = scene.CreateObject("Shop").AddComponent<ButtonManager>();
  shop.SetEnabled(false);
  return {scene, game, shop};
}

}  // namespace finlines::testing
