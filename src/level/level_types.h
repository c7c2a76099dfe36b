#pragma once

namespace finlines {

// Registers the behaviour types of this folder with their designer fields and methods. Idempotent.
void RegisterLevelTypes();

}  // namespace finlines
