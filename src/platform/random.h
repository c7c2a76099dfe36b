#pragma once

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

namespace finlines {

// Seedable generator whose draws are the same on every platform and standard library: xoshiro256**
// seeded through splitmix64, with the distributions written here rather than taken from <random>.
class Random {
 public:
  explicit Random(uint64_t seed);

  // lo .. hi-1, every value equally likely; hi <= lo gives lo.
  int32_t Range(int32_t lo, int32_t hi);
  // Between lo and hi, both included (either order).
  float Range(float lo, float hi);
  // Uniform over the volume of the unit ball.
  glm::vec3 InsideUnitSphere();

  uint64_t Next();  // raw 64 bits
  uint64_t seed() const { return seed_; }

  // The float draw for a given 24-bit step: 0 gives exactly lo, kFloatSteps gives exactly hi.
  static constexpr uint32_t kFloatSteps = (1u << 24) - 1;
  static float RangeAtStep(float lo, float hi, uint32_t step);

 private:
  uint64_t seed_;
  std::array<uint64_t, 4> state_;
};

}  // namespace finlines
