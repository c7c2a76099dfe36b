#include "shark/shark_types.h"

namespace finlines {

void RegisterSharkTypes() {}

}  // namespace finlines
