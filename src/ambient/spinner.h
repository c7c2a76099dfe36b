#pragma once
#include "platform/behaviour.h"

namespace finlines {

// A prop that spins about its own Z axis by a fixed step every frame, so its rate follows the frame rate.
class RotateScripts : public Behaviour {
 public:
  void Update();
};

}  // namespace finlines
