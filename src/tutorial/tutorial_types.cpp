#include "tutorial/tutorial_types.h"

namespace finlines {

void RegisterTutorialTypes() {}

}  // namespace finlines
