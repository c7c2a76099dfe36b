#pragma once

namespace finlines {

// Registers the engine's and every game folder's behaviour types, and the draw layer's look components
// scene files name beside a MeshRenderer. Idempotent.
void RegisterGameTypes();

}  // namespace finlines
