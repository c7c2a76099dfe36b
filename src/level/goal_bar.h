#pragma once
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace finlines {

class GameManager;

// How far the money has come towards the level's price, as the fill of an image: empty at no money,
// full at the price, and full from then on (the level stays complete when money is spent).
class GoalBar : public Behaviour {
 public:
  Handle<Image> fill;

  void Start();
  void Update();

 private:
  Handle<GameManager> _gameManager;
};

}  // namespace finlines
