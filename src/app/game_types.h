#pragma once

namespace finlines {

// Registers the engine's and every game folder's behaviour types. Idempotent.
void RegisterGameTypes();

}  // namespace finlines
