/*
 * Draws panels of text over a scene by appending shapes to its draw list. BuildWithOverlays has
 * the scene renderer build its list first and then adds the panels in order, so they follow the
 * scene's own UI. The screenshot function draws that same list into an offscreen target and writes
 * the pixels out as a PNG.
 */
#include "render/debug_overlay.h"

#include <algorithm>

#include "render/gl_context.h"
#include "render/renderer.h"
#include "render/scene_renderer.h"
#include "render/screenshot.h"

namespace finlines::render {
namespace {

// Small enough for a component's fields to fit a phone screen, large enough to read.
constexpr float kLineHeightFraction = 0.021f;  // of the screen height
constexpr float kPadding = 8.0f;

// The lines that fit the screen's height; when some do not, the last one that fits says how many are left.
std::vector<std::string> LinesThatFit(const std::vector<std::string>& lines, float step, float screenHeight) {
  // Room is at least 1, which keeps room - 1 from wrapping below zero. With a step of 20 and a
  // height of 216, room is 10, so 25 lines become 9 and "... 16 more lines".
  const auto room = static_cast<size_t>(std::max(1.0f, (screenHeight - 2.0f * kPadding) / step));
  if (lines.size() <= room) return lines;
  std::vector<std::string> shown(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(room - 1));
  shown.push_back("... " + std::to_string(lines.size() - shown.size()) + " more lines");
  return shown;
}

}  // namespace

void AddOverlayPanel(DrawList& list, const OverlayPanel& panel, glm::vec2 screen) {
  if (panel.lines.empty()) return;
  // The floor of 11 takes over below a height of about 524; at 960 a line is 20.16 high.
  const float line = std::max(11.0f, screen.y * kLineHeightFraction);
  const float step = line * 1.15f;
  const std::vector<std::string> lines = LinesThatFit(panel.lines, step, screen.y);
  const float height = step * static_cast<float>(lines.size()) + 2.0f * kPadding;
  UiShape back;
  back.position = {0.0f, panel.atTop ? 0.0f : screen.y - height};
  back.size = {screen.x, height};
  back.colour = {0.0f, 0.0f, 0.0f, 0.72f};
  back.cornerRadius = 0.0f;
  back.look = UiLook::Panel;
  list.ui.emplace_back(back);
  for (size_t i = 0; i < lines.size(); ++i) {
    UiText text;
    text.text = lines[i];
    text.pixelHeight = line;
    // The half step puts the text at the middle of its row.
    text.position = {kPadding, back.position.y + kPadding + step * (static_cast<float>(i) + 0.5f)};
    text.style.colour = panel.ink;
    text.style.align = TextAlign::Left;
    list.ui.emplace_back(std::move(text));
  }
}

DrawList BuildWithOverlays(SceneRenderer& renderer, Engine& engine, const std::vector<OverlayPanel>& panels) {
  DrawList list = renderer.Build(engine);
  for (const OverlayPanel& panel : panels) AddOverlayPanel(list, panel, list.uiCanvas);
  return list;
}

void SaveScreenshotWithOverlays(SceneRenderer& renderer, Engine& engine, const std::string& path,
                                glm::ivec2 pixels, const std::vector<OverlayPanel>& panels) {
  // Without panels the renderer's own screenshot path does the whole job, and no target is made
  // here.
  if (panels.empty()) {
    renderer.SaveScreenshot(engine, path, pixels);
    return;
  }
  const DrawList list = BuildWithOverlays(renderer, engine, panels);
  OffscreenTarget target(pixels);
  target.Bind();
  renderer.renderer().Draw(list, pixels);
  // The drawing may be multisampled, so it is resolved before the pixels are read.
  target.Resolve();
  WritePng(path, ReadPixels(target.ReadFramebuffer(), pixels));
}

}  // namespace finlines::render
