#include "ambient/ambient_types.h"

namespace finlines {

void RegisterAmbientTypes() {}

}  // namespace finlines
