#include "level/level_types.h"

namespace finlines {

void RegisterLevelTypes() {}

}  // namespace finlines
