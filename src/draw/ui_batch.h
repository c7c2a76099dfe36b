#pragma once

// A list's UI as one stream of quads for one draw: the rounded rects every panel and button is made of and
// the glyphs of every text, in the list's order (later on top, as blending needs), each vertex carrying
// all its quad needs. The stream breaks into runs only where an image's texture changes. No GL here, so
// the stream can be built and checked without a context.

#include <functional>
#include <vector>

#include <glm/glm.hpp>

#include "draw/draw_list.h"
#include "draw/font_atlas.h"

namespace finlines::render {

// One rounded, shaded rect on the canvas.
struct RoundRect {
  RoundRect(glm::vec2 min, glm::vec2 size, float radius, float softness = 0.0f)
      : min(min), size(size), radius(radius), softness(softness) {}

  glm::vec2 min{0.0f};
  glm::vec2 size{0.0f};
  float radius = 0.0f;
  float softness = 0.0f;
  glm::vec4 top{1.0f};
  glm::vec4 bottom{1.0f};
  glm::vec4 borderColour{0.0f};
  float border = 0.0f;
  FillMode fillMode = FillMode::None;
  float fill = 1.0f;
  TextureId texture;
};

struct UiVertex {
  glm::vec2 canvas{0.0f};  // where the corner is
  glm::vec2 uv{0.0f};      // glyphs: in the font atlas
  glm::vec4 rect{0.0f};    // rects: min and size
  glm::vec4 shape{0.0f};   // rects: radius, softness, border, fill; glyphs: outline in atlas distance
  glm::vec4 top{0.0f};     // rects: colour at the top; glyphs: colour
  glm::vec4 bottom{0.0f};  // rects: colour at the bottom; glyphs: outline colour
  glm::vec4 borderColour{0.0f};
  glm::vec3 modes{0.0f};  // glyph (1) or rect (0), fill mode, textured (1)
};

struct UiRun {
  std::size_t first = 0;  // vertex
  std::size_t count = 0;
  TextureId texture;  // the image the run's textured rects show; none when none does
};

struct UiBatch {
  std::vector<UiVertex> vertices;  // six a quad
  std::vector<UiRun> runs;
  void Clear() {
    vertices.clear();
    runs.clear();
  }
};

// The rects a panel, image or button is drawn as, bottom first.
std::vector<RoundRect> RectsOf(const UiShape& shape);

void AppendRect(const RoundRect& rect, UiBatch& batch);
void AppendText(const UiText& text, const FontAtlas& font, UiBatch& batch);
void AppendUi(const std::vector<UiItem>& items, const FontAtlas& font, UiBatch& batch);

}  // namespace finlines::render
