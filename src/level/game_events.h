#pragma once
#include "platform/component.h"
#include "platform/engine.h"

namespace finlines {

// What the game announces for whoever presents it (the window plays a sound for each), through the
// engine's observers. The game never listens to these itself.
enum class GameEvent : int {
  Earned,  // a coin of an earning appears
  Bought,  // a fish or an upgrade was paid for
  Merged,  // two fish became one
  Bitten,  // the shark bit a fish
  Splash,  // a fish splashed into or out of the water
};

inline void Announce(const Component& on, GameEvent event) {
  on.engine().Raise(static_cast<int>(event), on.gameObject());
}

}  // namespace finlines
