#include "fish/fish_types.h"

namespace finlines {

void RegisterFishTypes() {}

}  // namespace finlines
