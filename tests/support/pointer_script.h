#pragma once
#include <cstddef>
#include <vector>

#include "platform/input.h"

namespace finlines::testing {

// One frame of the primary pointer: it goes down, moves (held) or comes up at a screen point.
struct PointerStep {
  enum Edge { Down, Move, Up } edge = Move;
  Vec2 at{0.0f};
};

// Plays one pointer step a frame, then nothing.
class PointerScript final : public InputSource {
 public:
  explicit PointerScript(std::vector<PointerStep> steps) : steps_(std::move(steps)) {}

  void Poll(InputState& state, Engine&) override {
    BeginInputFrame(state);
    if (next_ >= steps_.size()) return;
    const PointerStep& step = steps_[next_++];
    PointerState& pointer = state.pointer;
    pointer.position = step.at;
    if (step.edge == PointerStep::Down) pointer.wentDown = pointer.held = true;
    if (step.edge == PointerStep::Up) {
      pointer.wentUp = pointer.held;
      pointer.held = false;
    }
  }
  bool done() const { return next_ >= steps_.size(); }

 private:
  std::vector<PointerStep> steps_;
  std::size_t next_ = 0;
};

}  // namespace finlines::testing
