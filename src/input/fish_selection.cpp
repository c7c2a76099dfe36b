#include "input/fish_selection.h"

namespace finlines {

void RegisterFishSelection() {}

}  // namespace finlines
