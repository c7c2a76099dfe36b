#include "render/render_scale.h"

#include <algorithm>
#include <cmath>

namespace finlines::render {
namespace {

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

}  // namespace

RenderScale::RenderScale(const RenderScaleOptions& options)
    : options_(options), scale_(std::clamp(options.start, options.minimum, 1.0f)) {}

// Steps down when a tenth of the recent frames (and at least two, so a single hitch does not) miss 90 % of
// the budget, and up only after frames have stayed well inside it at this scale for a while, so it does
// not hunt.
float RenderScale::Report(double frameMs) {
  recent_.push_back(frameMs);
  quickInARow_ = frameMs < options_.budgetMs * 0.55 ? quickInARow_ + 1 : 0;
  farOverInARow_ = frameMs > options_.budgetMs * 1.5 ? farOverInARow_ + 1 : 0;
  // A window opening on a slow machine should not spend a whole judgement at a scale far too high.
  if (farOverInARow_ >= kFarOverFrames && scale_ > options_.minimum) {
    scale_ = LowerScaleFor(Median(std::vector<double>(recent_.end() - kFarOverFrames, recent_.end())));
    recent_.clear();
    quickInARow_ = farOverInARow_ = 0;
    return scale_;
  }
  if (static_cast<int>(recent_.size()) >= options_.window) {
    const auto slow = std::count_if(recent_.begin(), recent_.end(),
                                    [&](double ms) { return ms > options_.budgetMs * 0.9; });
    const double typical = Median(recent_);
    recent_.clear();
    if (slow >= std::max<std::ptrdiff_t>(2, options_.window / 10) && scale_ > options_.minimum) {
      scale_ = LowerScaleFor(typical);
      quickInARow_ = 0;
      return scale_;
    }
  }
  if (quickInARow_ >= options_.recoverFrames && scale_ < 1.0f) {
    scale_ = std::min(1.0f, scale_ + options_.step);
    quickInARow_ = 0;
    recent_.clear();
  }
  return scale_;
}

// Drawing costs about the square of the scale, so frames far over the budget go down several steps at
// once, to the step nearest where they would take 80 % of it; at least one step, never below the floor.
float RenderScale::LowerScaleFor(double typicalMs) const {
  const double fit = scale_ * std::sqrt(options_.budgetMs * 0.8 / std::max(typicalMs, 1e-3));
  const float steps = std::max(1.0f, std::round(static_cast<float>((scale_ - fit) / options_.step)));
  return std::max(options_.minimum, scale_ - steps * options_.step);
}

}  // namespace finlines::render
