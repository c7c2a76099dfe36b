#pragma once
#include "app/options.h"

namespace finlines {

// Plays in a window (portrait 540 x 960, resizable) until the player closes it; answers the exit code.
// Builds with a window define FINLINES_HAS_WINDOW and link window_app.cpp.
int RunWindow(const AppOptions& options);

}  // namespace finlines
