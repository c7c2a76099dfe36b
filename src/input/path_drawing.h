#pragma once

namespace finlines {

void RegisterPathDrawing();

}  // namespace finlines
