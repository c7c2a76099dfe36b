#pragma once
#include "platform/behaviour.h"

namespace finlines {

class GameManager;
class CharacterController;

// The warning every fish carries (as a child): shows its image while the shark is within 2.5 units.
class Redius : public Behaviour {
 public:
  ObjectRef dangerImage;
  ObjectRef D_shark;   // replaced at start by the level controller's SharkObject
  ObjectRef D_player;  // replaced at start by the indicator's own object

  void Start();
  void Update();

 private:
  Handle<GameManager> _gameManager;
  // The actor of the fish that carries this indicator; empty once that fish is gone.
  Handle<CharacterController> _characterController;
};

}  // namespace finlines
