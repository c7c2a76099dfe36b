#pragma once
// Benchmarks of a level with N fish: the shark eats fish while the level runs, so the eaten ones are
// replaced between frames, outside the measured time, and every measured frame runs with N fish.
#include <cstdint>

#include "level/game_manager.h"
#include "level/tank_spawn_area.h"
#include "platform/engine.h"

namespace finlines {

inline int32_t LiveFish(Engine& engine) {
  return static_cast<int32_t>(engine.scene().FindActiveWithTag("fish").size());
}

inline void TopUp(Engine& engine, int32_t fish) {
  const GameManager* game = GameManager::gManager.get();
  for (int32_t live = LiveFish(engine); game && live < fish; ++live)
    engine.scene().Instantiate(game->FishPrefabs, TankSpawnPoint(engine.random()));
}

}  // namespace finlines
