#pragma once

// The UI kept in a full-resolution layer of its own while the world is drawn at fewer pixels: each frame
// redraws only where the UI changed since the last one, and the layer is laid over the world in the pass
// that stretches the world over the window. On a software rasteriser the UI's rounded, shaded rects cost
// more to draw than to copy.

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
  // Brings the layer up to date with the list's UI for a viewport of `size` pixels (drawing into its own
  // framebuffer, which it leaves bound). Answers the layer's texture: premultiplied colour, `size` pixels.
  GLuint Update(Renderer& renderer, const DrawList& list, glm::ivec2 size);

 private:
  // Clears `where` (rects that do not overlap) and draws there, in one pass, the items whose boxes meet it.
  void Redraw(Renderer& renderer, const DrawList& list, const std::vector<PixelRect>& boxes,
              const std::vector<PixelRect>& where);

  std::unique_ptr<TextureTarget> target_;
  // What the layer now holds; the picture stays until the UI changes.
  std::vector<UiItem> drawn_;
  std::vector<PixelRect> drawnBoxes_;
};

}  // namespace finlines::render
