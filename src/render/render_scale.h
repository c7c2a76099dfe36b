#pragma once

// How much of the window's resolution the world is drawn at. Frames that run long lower it, by as many
// steps as they are long, down to a floor (at once when a few in a row take half as long again as the
// budget); a long run of quick frames raises it again, a step at a time. Plain arithmetic on frame times, so
// it is tested without a window.

#include <vector>

namespace finlines::render {

struct RenderScaleOptions {
  double budgetMs = 16.7;  // one frame at 60 per second
  float minimum = 0.5f;
  float start = 1.0f;  // where it begins, held between the floor and 1
  float step = 0.125f;
  int window = 10;         // frames judged together before a step down
  int recoverFrames = 90;  // quick frames in a row before a step up
};

class RenderScale {
 public:
  explicit RenderScale(const RenderScaleOptions& options = {});

  // One frame's work (stepping, drawing, presenting) in milliseconds; answers the scale for the next frame.
  float Report(double frameMs);
  float scale() const { return scale_; }

 private:
  float LowerScaleFor(double typicalMs) const;
  static constexpr int kFarOverFrames = 3;  // frames in a row over 1.5 budgets that drop at once

  RenderScaleOptions options_;
  float scale_ = 1.0f;
  std::vector<double> recent_;
  int quickInARow_ = 0;
  int farOverInARow_ = 0;
};

}  // namespace finlines::render
