#pragma once

// The UI kept in a full-resolution layer of its own while the world is drawn at fewer pixels: each frame
// redraws only where the UI changed since the last one and lays the layer over the window only where
// there is UI. On a software rasteriser the UI's rounded, shaded rects cost more to draw than to copy.

#include <memory>
#include <vector>

#include "draw/draw_list.h"
#include "render/gl_context.h"
#include "render/renderer.h"

namespace finlines::render {

// The same pixels as `boxes`, as rects that do not overlap (overlapping ones merged into the rect
// around them), so each pixel is covered once. Empty boxes are left out.
std::vector<PixelRect> Disjoint(std::vector<PixelRect> boxes);

// Where the picture of `now` may differ from that of `before`: the old and new boxes of every item that
// changed, appeared or went.
std::vector<PixelRect> ChangedBoxes(const std::vector<UiItem>& before,
                                    const std::vector<PixelRect>& beforeBoxes, const std::vector<UiItem>& now,
                                    const std::vector<PixelRect>& nowBoxes);

class UiLayer {
 public:
  // Brings the layer up to date with the list's UI (drawing into its own framebuffer), then lays it
  // over `framebuffer` of `size` pixels, through the list's veil.
  void Draw(Renderer& renderer, const DrawList& list, GLuint framebuffer, glm::ivec2 size);

 private:
  // Clears `where` (rects that do not overlap) and draws there, in one pass, the items whose boxes meet it.
  void Redraw(Renderer& renderer, const DrawList& list, const std::vector<PixelRect>& boxes,
              const std::vector<PixelRect>& where);

  // What the layer now holds; the picture stays until the UI changes.
  void Remember(const DrawList& list, std::vector<PixelRect> boxes);

  std::unique_ptr<TextureTarget> target_;
  std::vector<UiItem> drawn_;
  std::vector<PixelRect> drawnBoxes_;
  std::vector<PixelRect> cover_;  // drawnBoxes_ made disjoint: where the layer is laid over the window
};

}  // namespace finlines::render
