#pragma once
#include <cmath>

#include "platform/engine.h"

namespace finlines {

// The frames a run of `seconds` at `fps` takes: a count, not a clock comparison, so no rounding decides
// whether the last frame runs.
inline long long FramesIn(double seconds, int fps) {
  return std::llround(seconds * fps);
}

// Steps an engine at a fixed frame time: headless runs, soaks, screenshots and tests.
class FixedStepRunner {
 public:
  FixedStepRunner(Engine& engine, float frameTime) : engine_(engine), frameTime_(frameTime) {}
  static FixedStepRunner AtFps(Engine& engine, int fps) { return {engine, 1.0f / static_cast<float>(fps)}; }

  // Steps `count` frames; after each, `afterFrame()` answers whether to go on.
  template <class AfterFrame>
  void Frames(long long count, AfterFrame&& afterFrame) {
    for (long long i = 0; i < count; ++i) {
      engine_.Step(frameTime_);
      if (!afterFrame()) return;
    }
  }
  void Frames(long long count) {
    Frames(count, [] { return true; });
  }
  // Steps until the clock has advanced by `seconds` (within rounding).
  void Seconds(double seconds) {
    double end = engine_.time() + seconds - kTimeEpsilon;
    while (engine_.time() < end) engine_.Step(frameTime_);
  }
  float frameTime() const { return frameTime_; }

 private:
  Engine& engine_;
  float frameTime_;
};

}  // namespace finlines
