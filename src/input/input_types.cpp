/*
 * Registers the input script types: fish selection, path drawing and the path movers.
 */
#include "input/input_types.h"

#include "input/fish_selection.h"
#include "input/path_drawing.h"
#include "input/path_movers.h"

namespace finlines {

void RegisterInputTypes() {
  RegisterFishSelection();
  RegisterPathDrawing();
  RegisterPathMovers();
}

}  // namespace finlines
