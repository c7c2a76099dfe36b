#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace finlines {

enum class Ease : uint8_t { Linear, OutQuad, InQuad, InOutQuad, OutCubic, InOutSine, OutBack };

// Eased progress for t in 0..1; every curve maps 0 to 0 and 1 to 1. Inline: every tween asks each frame.
inline float Evaluate(Ease ease, float t) {
  // Not std::clamp: this form compiles to fewer instructions, and tweens ask every frame.
  t = t > 0.0f ? t : 0.0f;
  t = t < 1.0f ? t : 1.0f;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::OutQuad:
      return t * (2.0f - t);
    case Ease::InQuad:
      return t * t;
    case Ease::InOutQuad:
      return t < 0.5f ? 2.0f * t * t : -1.0f + (4.0f - 2.0f * t) * t;
    case Ease::OutCubic: {
      float u = t - 1.0f;
      return u * u * u + 1.0f;
    }
    case Ease::InOutSine:
      return -(std::cos(3.14159265f * t) - 1.0f) / 2.0f;
    case Ease::OutBack: {
      constexpr float c1 = 1.70158f;
      float u = t - 1.0f;
      return 1.0f + (c1 + 1.0f) * u * u * u + c1 * u * u;
    }
  }
  return t;
}

}  // namespace finlines
