/*
 * Requests the delayed removal once, in Start, with no per-frame timer here.
 */
#include "ambient/destroyer.h"

namespace finlines {

void Destroyer::Start() {
  Remove(gameObject(), 1.5f);
}

}  // namespace finlines
