#pragma once

// The renderer of a window whose GL context can be lost: a phone's browser drops WebGL contexts (in the
// background, under GPU memory pressure), and a driver reset ends a desktop one. While the context is
// gone there is nothing to draw with, and the game plays on; once it is back, a new renderer makes every
// GL resource again (programs, meshes, textures, the font atlas, render targets), carrying on at the
// render scale the old one had reached.

#include <memory>

#include "render/gl_context.h"
#include "render/scene_renderer.h"

namespace finlines::render {

class RebuildableRenderer {
 public:
  // Makes the first renderer; throws like SceneRenderer.
  RebuildableRenderer(GlContext& context, RenderSettings settings);

  // The context is gone: the renderer goes with it (deleting names in a lost context does nothing).
  void Lost();
  // The context is back, or was reset: every GL resource is made again. Throws like SceneRenderer.
  void Rebuild();

  // Null while the context is lost.
  SceneRenderer* get() { return renderer_.get(); }
  // How many times the renderer was made again.
  int rebuilds() const { return rebuilds_; }

 private:
  GlContext& context_;
  RenderSettings settings_;
  std::unique_ptr<SceneRenderer> renderer_;
  int rebuilds_ = 0;
};

}  // namespace finlines::render
