#include "render/rebuildable_renderer.h"

#include <algorithm>
#include <utility>

namespace finlines::render {

RebuildableRenderer::RebuildableRenderer(GlContext& context, RenderSettings settings)
    : context_(context),
      settings_(std::move(settings)),
      renderer_(std::make_unique<SceneRenderer>(context_, settings_)) {}

void RebuildableRenderer::Lost() {
  if (!renderer_) return;
  // A frame that was slow enough to lower the scale says the same about the frames after the loss.
  settings_.renderScale.start = std::max(settings_.renderScale.minimum, renderer_->renderScale());
  renderer_.reset();
}

void RebuildableRenderer::Rebuild() {
  Lost();
  renderer_ = std::make_unique<SceneRenderer>(context_, settings_);
  ++rebuilds_;
}

}  // namespace finlines::render
