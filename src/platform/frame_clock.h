#pragma once
#include <cstdint>

namespace finlines {

// Times compare with this tolerance so that a wait of 0.5 s ends in the frame whose accumulated clock is
// 0.5 s, even when the sum of the steps lands a rounding error below it.
inline constexpr double kTimeEpsilon = 1e-7;

struct FrameClock {
  double time = 0.0;       // game clock: seconds since the engine started
  float deltaTime = 0.0f;  // frame time: duration of the last frame
  uint64_t frame = 0;      // number of the current frame, 1 in the first
  // The latest due time this frame has reached: a pass over many due times compares with it.
  double reachedUpTo() const { return time + kTimeEpsilon; }
  bool Reached(double due) const { return reachedUpTo() >= due; }
};

}  // namespace finlines
