#pragma once

// Draws a DrawList into the bound framebuffer: background, lit opaque
// meshes, sorted transparent meshes (water, glass), camera-facing lines,
// billboard particles, world text, the UI overlay in list order, then the
// overlay meshes over all of it.

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "draw/draw_list.h"
#include "draw/font_atlas.h"
#include "draw/mesh_builder.h"
#include "draw/mesh_catalogue.h"
#include "render/shader.h"

namespace finlines::render {

class TextureTarget;

// Pixels of a viewport, GL's way: from the bottom-left, `max` excluded.
struct PixelRect {
  glm::ivec2 min{0};
  glm::ivec2 max{0};
  bool Empty() const { return max.x <= min.x || max.y <= min.y; }
  bool operator==(const PixelRect&) const = default;
};

struct RendererOptions {
  std::string fontPath = kDefaultFontPath;
  float fontBakePixelHeight = 48.0f;
  GlslDialect dialect = GlslDialect::Desktop330;
  std::string fontCacheDir;  // where baked font atlases are kept between runs; empty bakes every time
};

// Needs the GL context current for its whole life. Throws std::runtime_error
// when the font cannot be loaded or a shader does not build. It keeps the GL state it set (GlState) from
// one call to the next: whoever else draws with the context must go through it.
class Renderer final : public MeshCatalogue {
 public:
  explicit Renderer(const RendererOptions& options);
  ~Renderer() override;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  MeshId AddMesh(const MeshData& mesh) override;
  void UpdateMesh(MeshId id, const MeshData& mesh) override;
  // RGBA8, first row at the top.
  TextureId AddTexture(glm::ivec2 size, const std::vector<std::uint8_t>& rgba);

  // Draws into whatever framebuffer is bound, over `viewport` pixels.
  void Draw(const DrawList& list, glm::ivec2 viewport);
  // The two halves of Draw, so the world can be drawn at fewer pixels than the screen. DrawWorld clears
  // and draws the scene, with every world text or only those tested against depth; DrawScreen draws over
  // what is there the world texts DrawWorld left out (those drawn regardless of depth, which then stay
  // sharp), the UI and the overlay meshes.
  void DrawWorld(const DrawList& list, glm::ivec2 viewport, bool depthTestedTextsOnly);
  void DrawScreen(const DrawList& list, glm::ivec2 viewport, bool worldTextsDrawn);
  // DrawScreen's parts one by one, for a UI drawn into a layer of its own. There the list's veil is laid
  // in the passes that bring each pixel (the texts as seen through `veil`, the composite with its own)
  // rather than over the whole screen once more. The texts go under `layer` (DrawComposite's), which is
  // over the viewport already.
  void DrawUndepthedTexts(const DrawList& list, glm::ivec2 viewport, const glm::vec4& veil, GLuint layer);
  void DrawUi(const DrawList& list, glm::ivec2 viewport);
  // DrawUi's pixels inside `clips` (rects that do not overlap) only, in one pass over the items: each is
  // drawn where its box (UiBoxes) meets a clip, and not at all when it meets none.
  void DrawUiWithin(const DrawList& list, glm::ivec2 viewport, const std::vector<PixelRect>& itemBoxes,
                    const std::vector<PixelRect>& clips);
  void DrawOverlay(const DrawList& list, glm::ivec2 viewport);
  // Sets the bound framebuffer's colour inside `rects` to `colour`.
  void ClearColour(const std::vector<PixelRect>& rects, const glm::vec4& colour);
  // An opaque veil hides the world and the UI: the veil's colour, then only the overlay meshes.
  void DrawVeiled(const DrawList& list, glm::ivec2 viewport);
  // Where each UI item of the list may put pixels (shadows and outlines included), in its order.
  std::vector<PixelRect> UiBoxes(const DrawList& list, glm::ivec2 viewport) const;
  // Fills the viewport with `world` stretched over it and `layer` (premultiplied colour, the viewport's
  // size: a layer drawn onto transparent black) laid over that. A veil (colour, and how much of it) shows
  // as if laid over the result.
  void DrawComposite(GLuint world, GLuint layer, glm::ivec2 viewport, const glm::vec4& veil);
  // A framebuffer with a texture to draw into; made through the renderer, which keeps the textures bound.
  std::unique_ptr<TextureTarget> MakeTarget(glm::ivec2 size, bool depth);

  const FontAtlas& Font() const;
  // Canvas-to-pixel mapping of the UI: uniform scale, centred.
  static glm::mat4 UiProjection(glm::vec2 canvas, glm::ivec2 viewport);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace finlines::render
