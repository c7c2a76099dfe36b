#include "render/render_scale.h"

#include <algorithm>

namespace finlines::render {

RenderScale::RenderScale(const RenderScaleOptions& options) : options_(options) {}

// Steps down when a tenth of the recent frames miss 90 % of the budget (so a single hitch does not), and
// up only after frames have stayed well inside it at this scale for a while, so it does not hunt.
float RenderScale::Report(double frameMs) {
  recent_.push_back(frameMs);
  quickInARow_ = frameMs < options_.budgetMs * 0.55 ? quickInARow_ + 1 : 0;
  if (static_cast<int>(recent_.size()) >= options_.window) {
    const auto slow = std::count_if(recent_.begin(), recent_.end(),
                                    [&](double ms) { return ms > options_.budgetMs * 0.9; });
    recent_.clear();
    if (slow * 10 >= options_.window && scale_ > options_.minimum) {
      scale_ = std::max(options_.minimum, scale_ - options_.step);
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

}  // namespace finlines::render
