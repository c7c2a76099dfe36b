#include "input/path_movers.h"

namespace finlines {

void RegisterPathMovers() {}

}  // namespace finlines
