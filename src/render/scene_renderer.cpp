#include "render/scene_renderer.h"

#include <glm/glm.hpp>

namespace finlines::render {

SceneRenderer::SceneRenderer(GlContext& context, const RenderSettings& settings)
    : context_(context),
      settings_(settings),
      renderer_(RendererOptions{settings.fontPath, 48.0f, context.Dialect(), settings.fontCacheDir}),
      builder_(renderer_, renderer_.Font(), BuildSettings{settings.fishLevelLabels, settings.fadeScenesIn}),
      scale_(settings.renderScale) {}

SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::Draw(Engine& engine) {
  DrawTo(engine, 0, context_.DrawableSize());
}

void SceneRenderer::DrawTo(Engine& engine, GLuint framebuffer, glm::ivec2 size) {
  DrawListTo(Build(engine), framebuffer, size);
}

void SceneRenderer::DrawListTo(const DrawList& list, GLuint framebuffer, glm::ivec2 size) {
  const float scale = settings_.adaptiveRenderScale ? scale_.scale() : 1.0f;
  const glm::ivec2 reduced = glm::max(glm::ivec2(glm::vec2(size) * scale + 0.5f), glm::ivec2(1));
  worldPixels_ = reduced;
  if (reduced == size || list.veil.w >= 1.0f) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    renderer_.Draw(list, size);
    return;
  }
  // The world at fewer pixels, then at full resolution in one pass the world stretched over the target and
  // the UI (from its layer) over it, the texts drawn regardless of depth under the UI, and the overlay
  // meshes over all. A fade's veil is laid in each of those passes: one more pass over every pixel cost a
  // software rasteriser 5-10 ms a frame.
  if (!scaledWorld_ || scaledWorld_->Size() != reduced) {
    scaledWorld_.reset();
    scaledWorld_ = renderer_.MakeTarget(reduced, true);
  }
  scaledWorld_->Bind();
  renderer_.DrawWorld(list, reduced, true);
  const GLuint layer = uiLayer_.Update(renderer_, list, size);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  renderer_.DrawComposite(scaledWorld_->Texture(), layer, size, list.veil);
  renderer_.DrawUndepthedTexts(list, size, list.veil, layer);
  renderer_.DrawOverlay(list, size);
}

// DrawListTo reads the scale afresh on each call, so a change made here shows from the next frame
// drawn, and only with adaptiveRenderScale on.
float SceneRenderer::ReportFrameWork(double milliseconds) {
  return scale_.Report(milliseconds);
}

Image SceneRenderer::Capture(Engine& engine, glm::ivec2 pixels) {
  // Passing the picture's own height makes the fish detail suit the picture instead of the window.
  // The adaptive scale plays no part here: the list is drawn at the full size asked for.
  const DrawList& list = Build(engine, pixels.y);
  if (!offscreen_ || offscreen_->Size() != pixels) {
    offscreen_ = std::make_unique<OffscreenTarget>(pixels, settings_.screenshotSamples);
  }
  offscreen_->Bind();
  renderer_.Draw(list, pixels);
  // The resolve has to come between drawing and reading, because the pixels are read from the
  // framebuffer it fills.
  offscreen_->Resolve();
  return ReadPixels(offscreen_->ReadFramebuffer(), pixels);
}

void SceneRenderer::SaveScreenshot(Engine& engine, const std::string& path, glm::ivec2 pixels) {
  WritePng(path, Capture(engine, pixels));
}

// Build falls back on this when it is given no positive height. It picks the scale the way
// DrawListTo does, so an 800 pixel high window at scale 0.5 has its fish judged against 400
// pixels.
float SceneRenderer::WindowWorldHeight() const {
  const float scale = settings_.adaptiveRenderScale ? scale_.scale() : 1.0f;
  return static_cast<float>(context_.DrawableSize().y) * scale;
}

const DrawList& SceneRenderer::Build(Engine& engine, int worldPixelHeight) {
  return builder_.Build(engine,
                        worldPixelHeight > 0 ? static_cast<float>(worldPixelHeight) : WindowWorldHeight());
}

}  // namespace finlines::render
