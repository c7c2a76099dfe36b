/*
 * Keeps a texture of the UI up to date by redrawing only the parts that changed. Update compares
 * the list's items and their boxes with those of the last redraw, merges the changed boxes into
 * separate rects, and has Redraw clear and repaint just those.
 */
#include "render/ui_layer.h"

#include <algorithm>

namespace finlines::render {
namespace {

// Strict comparisons: rects that only share an edge, such as x 0 to 10 and 10 to 20, do not
// overlap and stay apart.
bool Overlap(const PixelRect& a, const PixelRect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

PixelRect Around(const PixelRect& a, const PixelRect& b) {
  return {glm::min(a.min, b.min), glm::max(a.max, b.max)};
}

}  // namespace

std::vector<PixelRect> Disjoint(std::vector<PixelRect> boxes) {
  boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const PixelRect& r) { return r.Empty(); }),
              boxes.end());
  // A merged rect is larger and may now overlap one already passed, so go round until nothing merges.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // j stays put after a merge, because the erase moves the next rect into its place.
      for (std::size_t j = i + 1; j < boxes.size();) {
        if (Overlap(boxes[i], boxes[j])) {
          boxes[i] = Around(boxes[i], boxes[j]);
          boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        } else {
          ++j;
        }
      }
    }
  }
  return boxes;
}

std::vector<PixelRect> ChangedBoxes(const std::vector<UiItem>& before,
                                    const std::vector<PixelRect>& beforeBoxes, const std::vector<UiItem>& now,
                                    const std::vector<PixelRect>& nowBoxes) {
  std::vector<PixelRect> changed;
  const std::size_t count = std::max(before.size(), now.size());
  for (std::size_t i = 0; i < count; ++i) {
    const bool had = i < before.size();
    const bool has = i < now.size();
    // Items are matched by position, so one inserted at the front can mark the later ones as
    // changed too.
    if (had && has && before[i] == now[i] && beforeBoxes[i] == nowBoxes[i]) continue;
    if (had) changed.push_back(beforeBoxes[i]);
    if (has) changed.push_back(nowBoxes[i]);
  }
  return changed;
}

GLuint UiLayer::Update(Renderer& renderer, const DrawList& list, glm::ivec2 size) {
  std::vector<PixelRect> boxes = renderer.UiBoxes(list, size);
  if (!target_ || target_->Size() != size) {
    target_.reset();
    target_ = renderer.MakeTarget(size, false);
    // A new target holds no picture yet, so the whole viewport is drawn, whatever drawn_ says.
    Redraw(renderer, list, boxes, {PixelRect{glm::ivec2(0), size}});
  } else if (std::vector<PixelRect> changed = ChangedBoxes(drawn_, drawnBoxes_, list.ui, boxes);
             !changed.empty()) {
    Redraw(renderer, list, boxes, Disjoint(std::move(changed)));
  } else {
    return target_->Texture();
  }
  // Items and boxes are stored together, since ChangedBoxes reads both by the same index.
  drawn_ = list.ui;
  drawnBoxes_ = std::move(boxes);
  return target_->Texture();
}

// Drawn onto transparent black with the UI's usual blending, the layer holds premultiplied colour: laid
// over the world it gives what drawing the UI straight onto it would.
void UiLayer::Redraw(Renderer& renderer, const DrawList& list, const std::vector<PixelRect>& boxes,
                     const std::vector<PixelRect>& where) {
  target_->Bind();
  // Cleared first: blending over the old picture would leave it showing through.
  renderer.ClearColour(where, glm::vec4(0.0f));
  renderer.DrawUiWithin(list, target_->Size(), boxes, where);
}

}  // namespace finlines::render
