/*
 * Each frame, sets an image's fill to the share of the level price that the money has reached.
 */
#include "level/goal_bar.h"

#include "level/game_manager.h"
#include "platform/scene.h"

namespace finlines {

void GoalBar::Start() {
  _gameManager = scene().FindFirst<GameManager>();
}

void GoalBar::Update() {
  Image* image = fill.get();
  const GameManager* game = _gameManager.get();
  if (!image || !game) return;
  // Handling a price of 0 or less here also keeps the division below from dividing by zero.
  if (game->isGameComplete || game->nextLvlPrice <= 0) {
    image->SetFillAmount(1.0f);
    return;
  }
  // The casts come before the division: 50 of 200 gives 0.25, where integers would give 0.
  image->SetFillAmount(static_cast<float>(game->Money) / static_cast<float>(game->nextLvlPrice));
}

}  // namespace finlines
