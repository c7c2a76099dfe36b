#pragma once

// Draws the engine's running scene: a SceneBuilder lays it out as a DrawList with the renderer as its
// mesh catalogue and font, and the Renderer draws that list, at the render scale in the window and
// whole in screenshots.

#include <memory>
#include <string>

#include "draw/draw_list.h"
#include "draw/scene_builder.h"
#include "platform/engine.h"
#include "render/gl_context.h"
#include "render/render_scale.h"
#include "render/renderer.h"
#include "render/screenshot.h"
#include "render/ui_layer.h"

namespace finlines::render {

struct RenderSettings {
  std::string fontPath = kDefaultFontPath;
  std::string fontCacheDir;  // see RendererOptions
  int screenshotSamples = 4;
  // See BuildSettings.
  bool fishLevelLabels = true;
  bool fadeScenesIn = true;
  // The window draws the world at fewer pixels while frames run long (see RenderScale); the UI and the
  // labels stay at full resolution. Screenshots are always drawn whole.
  bool adaptiveRenderScale = true;
  RenderScaleOptions renderScale;
};

class SceneRenderer {
 public:
  // Needs the context current for its whole life; throws like Renderer.
  SceneRenderer(GlContext& context, const RenderSettings& settings = {});
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Draws into the window at its drawable size; the caller presents.
  void Draw(Engine& engine);
  // Draws into `framebuffer` (0 for the window) of `size` pixels at the current render scale.
  void DrawTo(Engine& engine, GLuint framebuffer, glm::ivec2 size);
  // The same for a list already built (and perhaps added to).
  void DrawListTo(const DrawList& list, GLuint framebuffer, glm::ivec2 size);
  // How long the last window frame took to make (steps, drawing, presenting): sets the render scale of
  // the frames after it. Answers the scale.
  float ReportFrameWork(double milliseconds);
  float renderScale() const { return scale_.scale(); }
  // The size in pixels the last DrawTo or DrawListTo drew the world at.
  glm::ivec2 worldPixels() const { return worldPixels_; }
  // Draws offscreen at `pixels` and reads the picture back.
  Image Capture(Engine& engine, glm::ivec2 pixels);
  // Capture, then write a PNG; throws std::runtime_error naming the path.
  void SaveScreenshot(Engine& engine, const std::string& path, glm::ivec2 pixels);

  // The list the next frame draws, for tests and tools. Meshes take their detail from the height in
  // pixels the world is drawn at: `worldPixelHeight`, or the window's at its render scale.
  const DrawList& Build(Engine& engine, int worldPixelHeight = 0);
  // What the last Build laid out, for tests and tools.
  const std::vector<LaidOut>& Layout() const { return builder_.Layout(); }
  Renderer& renderer() { return renderer_; }

 private:
  float WindowWorldHeight() const;

  GlContext& context_;
  RenderSettings settings_;
  Renderer renderer_;
  SceneBuilder builder_;
  std::unique_ptr<OffscreenTarget> offscreen_;
  RenderScale scale_;
  std::unique_ptr<TextureTarget> scaledWorld_;
  UiLayer uiLayer_;
  glm::ivec2 worldPixels_{0};
};

}  // namespace finlines::render
