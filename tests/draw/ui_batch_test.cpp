#include "draw/ui_batch.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_test_support.h"

namespace finlines::render {
namespace {

UiShape Shape(UiLook look, float x, TextureId texture = {}) {
  UiShape shape;
  shape.look = look;
  shape.position = {x, 10.0f};
  shape.size = {100.0f, 40.0f};
  shape.colour = {0.2f, 0.6f, 1.0f, 1.0f};
  shape.texture = texture;
  return shape;
}

UiText Text(const std::string& content, float x) {
  UiText text;
  text.text = content;
  text.position = {x, 30.0f};
  return text;
}

class UiBatchTest : public testing_support::BuilderTest {
 protected:
  const FontAtlas& font = Font();
};

// Blended quads must reach the pixels in the list's order: every quad of an item comes after all of the
// item before it, glyphs included.
TEST_F(UiBatchTest, QuadsKeepTheListsOrderItemByItem) {
  const std::vector<UiItem> items{Shape(UiLook::Button, 0.0f), Text("AB", 100.0f),
                                  Shape(UiLook::Panel, 200.0f), Text("C", 300.0f),
                                  Shape(UiLook::Image, 400.0f)};
  UiBatch batch;
  AppendUi(items, font, batch);
  // Four rects a button, two a panel (shadow, face), one an image; a glyph a letter.
  const std::vector<std::pair<float, int>> quads{{0.0f, 4}, {1.0f, 2}, {0.0f, 2}, {1.0f, 1}, {0.0f, 1}};
  std::size_t at = 0;
  for (const auto& [glyph, count] : quads) {
    for (int i = 0; i < count; ++i, at += 6) {
      ASSERT_LT(at, batch.vertices.size());
      EXPECT_EQ(batch.vertices[at].modes.x, glyph) << "quad at vertex " << at;
    }
  }
  EXPECT_EQ(at, batch.vertices.size());
  ASSERT_EQ(batch.runs.size(), 1u) << "no image texture: one draw";
  EXPECT_EQ(batch.runs[0].count, batch.vertices.size());
  // Items further right come later: the canvas x of each quad never goes back by a whole item.
  float lastItemX = -1.0f;
  for (std::size_t v = 0; v < batch.vertices.size(); v += 6) {
    const float x = std::floor((batch.vertices[v].canvas.x + 30.0f) / 100.0f);
    EXPECT_GE(x, lastItemX) << "quad at vertex " << v;
    lastItemX = x;
  }
}

TEST_F(UiBatchTest, TheStreamBreaksOnlyWhereAnImagesTextureChanges) {
  const TextureId coin{1}, star{2};
  const std::vector<UiItem> items{Shape(UiLook::Image, 0.0f, coin), Text("A", 0.0f),
                                  Shape(UiLook::Image, 0.0f, coin), Shape(UiLook::Button, 0.0f, star),
                                  Shape(UiLook::Panel, 0.0f),       Shape(UiLook::Image, 0.0f, coin)};
  UiBatch batch;
  AppendUi(items, font, batch);
  ASSERT_EQ(batch.runs.size(), 3u);
  EXPECT_EQ(batch.runs[0].texture, coin);
  EXPECT_EQ(batch.runs[1].texture, star);
  EXPECT_EQ(batch.runs[2].texture, coin);
  std::size_t next = 0;
  for (const UiRun& run : batch.runs) {
    EXPECT_EQ(run.first, next) << "runs follow one another";
    next += run.count;
  }
  EXPECT_EQ(next, batch.vertices.size());
  // The button's face (its third rect) shows the star; its shadow and lip before it stay in the coin's run.
  EXPECT_EQ(batch.runs[0].count, 6u * (1 + 1 + 1 + 2));
}

TEST_F(UiBatchTest, AButtonIsShadowLipFaceAndGlossAndPressedSinksItsFace) {
  UiShape button = Shape(UiLook::Button, 0.0f);
  const std::vector<RoundRect> up = RectsOf(button);
  button.state = ButtonState::Pressed;
  const std::vector<RoundRect> down = RectsOf(button);
  ASSERT_EQ(up.size(), 4u);
  ASSERT_EQ(down.size(), 4u);
  EXPECT_GT(up[0].softness, 0.0f) << "a soft shadow first";
  EXPECT_GT(up[1].min.y, up[2].min.y) << "the lip under the face";
  EXPECT_GT(up[2].border, 0.0f) << "the face has its rim";
  EXPECT_GT(down[2].min.y, up[2].min.y) << "pressed, the face sinks";
  EXPECT_EQ(RectsOf(Shape(UiLook::Panel, 0.0f)).size(), 2u);
  EXPECT_EQ(RectsOf(Shape(UiLook::Image, 0.0f)).size(), 1u);
}

}  // namespace
}  // namespace finlines::render
