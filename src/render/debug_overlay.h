#pragma once
// Panels of plain text drawn over the scene for tools (the debug panel, a level that failed to reload),
// after everything the scene draws.
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "draw/draw_list.h"

namespace finlines {
class Engine;
}

namespace finlines::render {

class SceneRenderer;

struct OverlayPanel {
  std::vector<std::string> lines;
  glm::vec4 ink{1.0f};
  bool atTop = true;  // else along the bottom edge
};

// Appends a dark panel with the lines, one under the other, across the width of `screen` (UI units).
void AddOverlayPanel(DrawList& list, const OverlayPanel& panel, glm::vec2 screen);

// The engine's scene as SceneRenderer::Build lays it out, with the panels over its UI. Drawn with
// SceneRenderer::DrawListTo, the world keeps its render scale and the panels are at full resolution.
DrawList BuildWithOverlays(SceneRenderer& renderer, Engine& engine, const std::vector<OverlayPanel>& panels);

// SceneRenderer::SaveScreenshot with the panels drawn over the picture.
void SaveScreenshotWithOverlays(SceneRenderer& renderer, Engine& engine, const std::string& path,
                                glm::ivec2 pixels, const std::vector<OverlayPanel>& panels);

}  // namespace finlines::render
