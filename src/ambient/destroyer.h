#pragma once
#include "platform/behaviour.h"

namespace finlines {

// Removes its own object 1.5 s after it starts (short-lived effects).
class Destroyer : public Behaviour {
 public:
  void Start();
};

}  // namespace finlines
