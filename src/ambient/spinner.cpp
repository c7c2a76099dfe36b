/*
 * Applies the same Z step on each Update, ignoring elapsed time.
 */
#include "ambient/spinner.h"

namespace finlines {

void RotateScripts::Update() {
  transform().Rotate(Vec3{0.0f, 0.0f, 10.0f});
}

}  // namespace finlines
