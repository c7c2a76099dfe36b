#include "platform/random.h"

#include <algorithm>

namespace finlines {

namespace {

uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

}  // namespace

Random::Random(uint64_t seed) : seed_(seed) {
  uint64_t mix = seed;
  for (uint64_t& word : state_) word = SplitMix64(mix);
}

uint64_t Random::Next() {
  const uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = RotateLeft(state_[3], 45);
  return result;
}

int32_t Random::Range(int32_t lo, int32_t hi) {
  if (hi <= lo) return lo;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo);
  // Drop the lowest 2^64 mod span raw values, leaving a whole number of copies of every result.
  const uint64_t rejected = (0 - span) % span;
  uint64_t raw = Next();
  while (raw < rejected) raw = Next();
  return static_cast<int32_t>(static_cast<int64_t>(lo) + static_cast<int64_t>(raw % span));
}

float Random::Range(float lo, float hi) {
  return RangeAtStep(lo, hi, static_cast<uint32_t>(Next() >> 40));
}

float Random::RangeAtStep(float lo, float hi, uint32_t step) {
  const double t = static_cast<double>(std::min(step, kFloatSteps)) / kFloatSteps;
  // This form gives lo at t = 0 and hi at t = 1 exactly, where lo + (hi - lo) * t may round past hi.
  const double value = static_cast<double>(lo) * (1.0 - t) + static_cast<double>(hi) * t;
  return std::clamp(static_cast<float>(value), std::min(lo, hi), std::max(lo, hi));
}

glm::vec3 Random::InsideUnitSphere() {
  while (true) {
    // Separate statements: argument evaluation order differs between compilers.
    const float x = Range(-1.0f, 1.0f);
    const float y = Range(-1.0f, 1.0f);
    const float z = Range(-1.0f, 1.0f);
    const glm::vec3 point(x, y, z);
    if (point.x * point.x + point.y * point.y + point.z * point.z <= 1.0f) return point;
  }
}

}  // namespace finlines
