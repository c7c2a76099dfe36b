#pragma once
#include "platform/math.h"
#include "platform/random.h"

namespace finlines {

// The rectangle of the tank where new fish appear: x is drawn first, then z.
inline Vec3 TankSpawnPoint(Random& random) {
  float x = random.Range(-1.35f, 1.61f);
  float z = random.Range(-3.9f, 4.37f);
  return Vec3{x, -0.553f, z};
}

}  // namespace finlines
