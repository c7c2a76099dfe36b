#pragma once
#include "platform/engine.h"

namespace finlines {

// Steps an engine at a fixed frame time, for tests and headless play.
class FixedStepRunner {
 public:
  FixedStepRunner(Engine& engine, float frameTime) : engine_(engine), frameTime_(frameTime) {}
  void Frames(int count) {
    for (int i = 0; i < count; ++i) engine_.Step(frameTime_);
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
