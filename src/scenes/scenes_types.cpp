#include "scenes/scenes_types.h"

namespace finlines {

void RegisterScenesTypes() {}

}  // namespace finlines
