/*
 * Builds the UI's vertex stream in draw order. AppendUi walks the items: a shape is first broken
 * into rounded rects, bottom first, and each rect becomes one quad, while a text becomes one quad
 * per glyph. Both paths end in AppendQuad, which alone decides where a run ends. The functions
 * only add to the batch, so a caller that wants a fresh stream clears it first.
 */
#include "draw/ui_batch.h"

#include <algorithm>

namespace finlines::render {
namespace {

// Brightness alone changes; alpha passes through. The clamp matters for a factor above 1.
glm::vec4 Shade(glm::vec4 c, float factor) {
  return {glm::clamp(glm::vec3(c) * factor, 0.0f, 1.0f), c.w};
}
glm::vec4 Lighten(glm::vec4 c, float amount) {
  return {glm::mix(glm::vec3(c), glm::vec3(1.0f), amount), c.w};
}
glm::vec4 Desaturate(glm::vec4 c) {
  const float luma = glm::dot(glm::vec3(c), glm::vec3(0.299f, 0.587f, 0.114f));
  return {glm::mix(glm::vec3(c), glm::vec3(luma), 0.85f) * 0.9f + 0.08f, c.w * 0.8f};
}

std::vector<RoundRect> PanelRects(const UiShape& rect) {
  std::vector<RoundRect> rects;
  const glm::vec4 colour = rect.state == ButtonState::Disabled ? Desaturate(rect.colour) : rect.colour;
  if (rect.look == UiLook::Panel) {
    RoundRect shadow{rect.position + glm::vec2(0.0f, 3.0f), rect.size, rect.cornerRadius, 4.0f};
    // The shadow's alpha follows the shape's, so a fading panel takes its shadow with it.
    shadow.top = shadow.bottom = {0.0f, 0.0f, 0.0f, 0.18f * colour.w};
    rects.push_back(shadow);
  }
  RoundRect face{rect.position, rect.size, rect.cornerRadius};
  face.top = rect.look == UiLook::Panel ? Lighten(colour, 0.1f) : colour;
  face.bottom = colour;
  face.fillMode = rect.fillMode;
  face.fill = rect.fill;
  face.texture = rect.texture;
  rects.push_back(face);
  return rects;
}

// A raised candy button: soft shadow, darker lip below, gradient face with a gloss band. Pressed sinks the
// face onto the lip; disabled greys it out.
std::vector<RoundRect> ButtonRects(const UiShape& rect) {
  const bool pressed = rect.state == ButtonState::Pressed;
  glm::vec4 colour = rect.state == ButtonState::Disabled ? Desaturate(rect.colour) : rect.colour;
  if (pressed) colour = Shade(colour, 0.9f);
  // 12 % of the height, capped at 8: a button 50 high gets a lip of 6, one 100 high gets 8.
  const float lip = std::min(8.0f, rect.size.y * 0.12f);
  // A quarter of the lip stays visible when pressed: with a lip of 8 the face drops 6 and 2 still
  // show.
  const float sink = pressed ? lip * 0.75f : 0.0f;
  const glm::vec2 facePos = rect.position + glm::vec2(0.0f, sink);

  // The shadow rises by half the sink as the face goes down, which reads as the button nearing the
  // surface: with a lip of 8 its offset goes from 12 to 9.
  RoundRect shadow{rect.position + glm::vec2(0.0f, lip + 4.0f - sink * 0.5f), rect.size, rect.cornerRadius,
                   5.0f};
  shadow.top = shadow.bottom = {0.0f, 0.0f, 0.0f, 0.25f * colour.w};
  RoundRect base{rect.position + glm::vec2(0.0f, lip), rect.size, rect.cornerRadius};
  base.top = base.bottom = Shade(colour, 0.62f);
  RoundRect face{facePos, rect.size, rect.cornerRadius};
  face.top = Lighten(colour, 0.22f);
  face.bottom = colour;
  face.border = 2.5f;
  face.borderColour = Shade(colour, 0.7f);
  face.texture = rect.texture;
  // The cap at a fifth of the width leaves the gloss at least 60 % of it, so large corners on a
  // narrow button cannot turn its width negative.
  const float inset = std::min(rect.cornerRadius * 0.5f + 3.0f, rect.size.x * 0.2f);
  // Placed from facePos, not rect.position, so that the gloss sinks with the face.
  RoundRect gloss{facePos + glm::vec2(inset, 4.0f),
                  {rect.size.x - 2.0f * inset, rect.size.y * 0.36f},
                  std::max(rect.cornerRadius - 5.0f, 2.0f)};
  gloss.top = {1.0f, 1.0f, 1.0f, 0.42f * colour.w};
  gloss.bottom = {1.0f, 1.0f, 1.0f, 0.08f * colour.w};
  return {shadow, base, face, gloss};
}

// The quad's vertices go into the last run, or a new one when the quad shows an image other than the run's.
void AppendQuad(const std::array<UiVertex, 4>& corners, TextureId texture, UiBatch& batch) {
  // Quads without an image fit into any run. Images A, none, A make one run; A, B, A make three,
  // since only the last run is looked at and order must hold.
  if (batch.runs.empty() ||
      (texture.Valid() && batch.runs.back().texture.Valid() && !(batch.runs.back().texture == texture))) {
    // The run's first vertex is the current end of the stream, so this has to come before the
    // corners are pushed.
    batch.runs.push_back({batch.vertices.size(), 0, {}});
  }
  UiRun& run = batch.runs.back();
  // A run begun by plain quads takes on the first image that arrives, instead of being split
  // there.
  if (texture.Valid()) run.texture = texture;
  // Two triangles sharing the diagonal from corner 0 to 2, so corners must come in order around
  // the quad.
  for (int i : {0, 1, 2, 0, 2, 3}) batch.vertices.push_back(corners[static_cast<std::size_t>(i)]);
  run.count += 6;
}

}  // namespace

std::vector<RoundRect> RectsOf(const UiShape& shape) {
  return shape.look == UiLook::Button ? ButtonRects(shape) : PanelRects(shape);
}

void AppendRect(const RoundRect& r, UiBatch& batch) {
  UiVertex v;
  // Keeps a collapsed rect at a tiny positive size.
  const glm::vec2 size = glm::max(r.size, glm::vec2(1e-3f));
  v.rect = glm::vec4(r.min, size);
  v.shape = {r.radius, r.softness, r.border, std::clamp(r.fill, 0.0f, 1.0f)};
  v.top = r.top;
  v.bottom = r.bottom;
  v.borderColour = r.borderColour;
  v.modes = {0.0f, static_cast<float>(r.fillMode), r.texture.Valid() ? 1.0f : 0.0f};
  // Reaching past the rect by its soft edge and a pixel or two for the smoothing.
  const float margin = r.softness + 2.0f;
  // Only the quad grows; v.rect keeps the true bounds. With softness 4 the margin is 6, so a rect
  // 100 wide is drawn on a quad 112 wide.
  const glm::vec2 low = r.min - glm::vec2(margin);
  const glm::vec2 span = size + 2.0f * margin;
  std::array<UiVertex, 4> corners{v, v, v, v};
  const glm::vec2 unit[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (std::size_t i = 0; i < 4; ++i) corners[i].canvas = low + unit[i] * span;
  AppendQuad(corners, r.texture, batch);
}

// Glyph quads are in em, y up; the canvas is y down.
void AppendText(const UiText& text, const FontAtlas& font, UiBatch& batch) {
  const TextLayout layout = font.Layout(text.text, text.style.align);
  UiVertex v;
  // The outline is given in em and limited to 0.16 before it is converted to the atlas's distance
  // units.
  v.shape.x = std::clamp(text.style.outline, 0.0f, 0.16f) * font.SdfValuePerEm();
  v.top = text.style.colour;
  v.bottom = text.style.outlineColour;
  v.modes.x = 1.0f;
  // The negative y turns em upwards into canvas downwards: at pixelHeight 20 the em point (0.5, 1)
  // lands 10 right of and 20 above the text's position.
  const glm::vec2 scale(text.pixelHeight, -text.pixelHeight);
  for (const GlyphQuad& q : layout.quads) {
    std::array<UiVertex, 4> corners{v, v, v, v};
    const glm::vec2 at[] = {q.min, {q.max.x, q.min.y}, q.max, {q.min.x, q.max.y}};
    const glm::vec2 uv[] = {q.uvMin, {q.uvMax.x, q.uvMin.y}, q.uvMax, {q.uvMin.x, q.uvMax.y}};
    for (std::size_t i = 0; i < 4; ++i) {
      corners[i].canvas = text.position + at[i] * scale;
      corners[i].uv = uv[i];
    }
    // Passing no texture lets glyphs join the current run, so text between two uses of one image
    // does not split it.
    AppendQuad(corners, {}, batch);
  }
}

void AppendUi(const std::vector<UiItem>& items, const FontAtlas& font, UiBatch& batch) {
  for (const UiItem& item : items) {
    if (item.kind == UiItem::Kind::Text) {
      AppendText(item.text, font, batch);
      continue;
    }
    for (const RoundRect& r : RectsOf(item.rect)) AppendRect(r, batch);
  }
}

}  // namespace finlines::render
