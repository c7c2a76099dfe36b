/*
 * Registers component types in one call by running the platform's registration function first,
 * then one per game folder, and last the draw layer's look components; a new game folder needs its
 * own call here.
 */
#include "app/game_types.h"

#include "ambient/ambient_types.h"
#include "draw/look_components.h"
#include "fish/fish_types.h"
#include "input/input_types.h"
#include "level/level_types.h"
#include "platform/engine.h"
#include "scenes/scenes_types.h"
#include "shark/shark_types.h"
#include "tutorial/tutorial_types.h"

namespace finlines {

void RegisterGameTypes() {
  RegisterPlatformTypes();
  RegisterLevelTypes();
  RegisterFishTypes();
  RegisterInputTypes();
  RegisterSharkTypes();
  RegisterTutorialTypes();
  RegisterScenesTypes();
  RegisterAmbientTypes();
  render::RegisterLookComponents();
}

}  // namespace finlines
