#include "input/path_drawing.h"

namespace finlines {

void RegisterPathDrawing() {}

}  // namespace finlines
