/*
 * Draws small scenes through the scene renderer and judges it by the pixels read back or by the
 * resolution it chooses for the world. Tests add objects with the fixture's helpers, then take a
 * shot or draw into a target of their own. Those about lower resolution first report a run of long
 * frames, because the render scale is state the renderer keeps and adjusts from such reports.
 * Colour checks leave a margin for shading and rounding instead of asking for exact values.
 */
#include "render/scene_renderer.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/render_data.h"
#include "platform/ui.h"
#include "render/debug_overlay.h"
#include "support/gl_scene_test.h"
#include "support/scene_objects.h"

namespace finlines::render {
namespace {

using testing_support::ColourDistance;

// The scene renderer drawing the engine offscreen at a quarter of its size.
class SceneRendererTest : public testing_support::GlSceneTest {
 protected:
  // Both sides are a quarter of the 540x960 canvas, so the aspect is kept and one canvas unit is a
  // quarter of a pixel in x and in y.
  static constexpr glm::ivec2 kPixels{135, 240};

  void SetUp() override {
    GlSceneTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked about here
    // before Context() is used.
    if (IsSkipped()) return;
    scenes_ = std::make_unique<SceneRenderer>(Context(), WithoutFade());
  }

  SceneObject& MeshObject(MeshKind mesh, Vec3 position, Color colour, float scale = 2.0f) {
    return finlines::testing::AddMeshObject(scene(), mesh, position, colour, scale);
  }
  SceneObject& UiObject(const std::string& name, Vec2 offset, Vec2 size, int order = 0) {
    return finlines::testing::AddUiObject(scene(), name, offset, size, order);
  }
  Image Shot() { return scenes_->Capture(*engine_, kPixels); }
  // How many pixels of `list` drawn as a scaled frame does it (the world at the render scale, the UI from
  // its layer) stand more than a rounding apart from the same list drawn straight at full resolution.
  int PixelsApartFromDrawnStraight(const DrawList& list) {
    OffscreenTarget layered(kPixels, 0);
    OffscreenTarget straight(kPixels, 0);
    scenes_->DrawListTo(list, layered.DrawFramebuffer(), kPixels);
    // Draw is given no target, only a list and a size, so the target must be bound first.
    straight.Bind();
    scenes_->renderer().Draw(list, kPixels);
    const Image a = ReadPixels(layered.DrawFramebuffer(), kPixels);
    const Image b = ReadPixels(straight.DrawFramebuffer(), kPixels);
    int apart = 0;
    for (int y = 0; y < kPixels.y; ++y) {
      for (int x = 0; x < kPixels.x; ++x) {
        // ColourDistance takes a pixel in bytes and a colour from 0 to 1, hence the division of
        // the second one by 255.
        if (ColourDistance(a.At(x, y), glm::vec4(b.At(x, y)) / 255.0f) > 6) ++apart;
      }
    }
    return apart;
  }
  // Canvas point (540x960) to screenshot pixel.
  static glm::u8vec4 At(const Image& image, float x, float y) {
    // Canvas (200, 200) becomes pixel (50, 50); fractions are cut off, so canvas 50 gives 12.5 and
    // then pixel 12.
    return image.At(static_cast<int>(x * kPixels.x / 540.0f), static_cast<int>(y * kPixels.y / 960.0f));
  }
  static glm::u8vec4 Middle(const Image& image) { return image.At(kPixels.x / 2, kPixels.y / 2); }
  // Red must lead both other channels by more than 80, which a shaded red face still does while
  // white, grey, green and blue do not.
  static bool Reddish(glm::u8vec4 p) { return p.x > p.y + 80 && p.x > p.z + 80; }

  std::unique_ptr<SceneRenderer> scenes_;
};

TEST_F(SceneRendererTest, ActiveMeshIsDrawnAndTheCameraBackgroundFillsTheRest) {
  camera_->background = {0.2f, 0.4f, 0.9f, 1.0f};
  MeshObject(MeshKind::Box, {0, 0, 0}, {1, 0, 0, 1});
  const Image image = Shot();
  EXPECT_TRUE(Reddish(Middle(image)));
  // The background's blue is about 230 and its red about 51, so the margin of 60 is passed easily,
  // but not by the red box.
  const glm::u8vec4 corner = image.At(2, 2);
  EXPECT_GT(corner.z, corner.x + 60);
}

TEST_F(SceneRendererTest, InactiveObjectsDisabledRenderersAndRemovedObjectsAreNotDrawn) {
  MeshObject(MeshKind::Box, {0, 0, 0}, {1, 0, 0, 1});
  SceneObject& hiddenParent = scene().CreateObject("hidden");
  hiddenParent.SetActive(false);
  // The decoys stand at smaller z than the red box, which is nearer the camera: any of them drawn
  // by mistake would hide the red in the middle. This one is active itself and only its parent is
  // not.
  MeshObject(MeshKind::Box, {0, 0, -2}, {0, 1, 0, 1}).transform().SetParent(&hiddenParent);
  MeshObject(MeshKind::Box, {0, 0, -3}, {0, 1, 0, 1}).GetComponent<MeshRenderer>()->SetEnabled(false);
  SceneObject& doomed = MeshObject(MeshKind::Box, {0, 0, -4}, {0, 0, 1, 1});
  EXPECT_FALSE(Reddish(Middle(Shot())));  // the blue one is still there
  scene().Remove(doomed);
  // A step runs between the removal and the next shot, so the test does not ask that a removal
  // shows at once.
  engine_->Step(1.0f / 60.0f);
  EXPECT_TRUE(Reddish(Middle(Shot())));
}

TEST_F(SceneRendererTest, LeftHandedWorldPutsPositiveXOnTheRight) {
  MeshObject(MeshKind::Sphere, {3, 2, 0}, {1, 0, 0, 1}, 1.5f);
  const Image image = Shot();
  // Row 0 is the top of the image, so the sphere at x 3, y 2 belongs where x is above 67 and y
  // below 120. A picture mirrored either way would put its red pixels in `elsewhere`.
  int rightUpper = 0, elsewhere = 0;
  for (int y = 0; y < kPixels.y; ++y) {
    for (int x = 0; x < kPixels.x; ++x) {
      if (!Reddish(image.At(x, y))) continue;
      (x > kPixels.x / 2 && y < kPixels.y / 2 ? rightUpper : elsewhere) += 1;
    }
  }
  EXPECT_GT(rightUpper, 50);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(SceneRendererTest, UiIsDrawnByOrderThenCreationOrder) {
  auto image = [&](const std::string& name, Color colour, int order) {
    SceneObject& object = UiObject(name, {100, 100}, {200, 200}, order);
    object.AddComponent<finlines::Image>().color = colour;
  };
  // The highest order is created first, so drawing by creation order alone would leave it
  // underneath.
  image("top", {1, 0, 0, 1}, 5);
  image("bottom", {0, 1, 0, 1}, 1);
  image("later-same-order", {0, 0, 1, 1}, 1);
  const Image shot = Shot();
  EXPECT_LE(ColourDistance(At(shot, 200, 200), {1, 0, 0, 1}), 3);
  // The three rects span 100 to 300 on the canvas, so (50, 50) lies outside them and must show
  // none of their colours.
  const glm::u8vec4 outside = At(shot, 50, 50);
  for (const glm::vec4& colour : {glm::vec4(1, 0, 0, 1), glm::vec4(0, 1, 0, 1), glm::vec4(0, 0, 1, 1)}) {
    EXPECT_GT(ColourDistance(outside, colour), 100);
  }
}

TEST_F(SceneRendererTest, ImageFillAmountCutsItFromTheLeft) {
  SceneObject& bar = UiObject("bar", {0, 400}, {540, 100});
  auto& image = bar.AddComponent<finlines::Image>();
  image.color = {1, 1, 1, 1};
  // A quarter of 540 is 135 canvas units: the sample at x 60 falls in the filled part, the one at
  // 300 in the part cut away.
  image.SetFillAmount(0.25f);
  const Image shot = Shot();
  EXPECT_GT(At(shot, 60, 450).x, 240);
  EXPECT_LT(At(shot, 300, 450).x, 200);  // the background shows through
}

TEST_F(SceneRendererTest, LongFramesDrawTheWorldAtFewerPixelsAndTheUiStillSharp) {
  MeshObject(MeshKind::Box, {0, 0, 0}, {1, 0, 0, 1}, 4.0f);
  UiObject("left half", {0, 0}, {270, 960}).AddComponent<finlines::Image>().color = {0, 0, 1, 1};
  for (int frame = 0; frame < 200; ++frame) scenes_->ReportFrameWork(40.0);
  EXPECT_FLOAT_EQ(scenes_->renderScale(), 0.5f);
  OffscreenTarget target(kPixels, 0);
  scenes_->DrawTo(*engine_, target.DrawFramebuffer(), kPixels);
  const Image shot = ReadPixels(target.DrawFramebuffer(), kPixels);
  // The panel ends at canvas x 270, which is pixel 67.5. Column 66 is therefore the last one it
  // covers whole, and it would pick up red from the box if the UI were drawn at half resolution
  // and stretched.
  const int edge = kPixels.x / 2;
  EXPECT_LE(ColourDistance(shot.At(edge - 1, 120), {0, 0, 1, 1}), 2) << "the UI's edge is not blurred";
  EXPECT_TRUE(Reddish(shot.At(edge + 10, 120))) << "the world shows beside it";
  for (int frame = 0; frame < 1000; ++frame) scenes_->ReportFrameWork(5.0);
  EXPECT_FLOAT_EQ(scenes_->renderScale(), 1.0f) << "quick frames bring full resolution back";
}

// Frames drawn at a lower render scale take the UI from a layer redrawn only where it changed: every
// frame must still show exactly the UI of that frame, nothing left over from the one before.
TEST_F(SceneRendererTest, AtALowerRenderScaleTheUiShowsAsDrawnStraightOntoTheWorld) {
  // Under everything, so each redrawn place must show it again beneath what changed there.
  UiObject("backdrop", {0, 0}, {540, 960}, -1).AddComponent<finlines::Image>().color = {1.0f, 0.8f, 0.2f,
                                                                                        0.3f};
  // The panel is translucent, so a place blended twice, or not cleared before it is redrawn, would
  // come out in a different colour.
  SceneObject& panel = UiObject("panel", {40, 100}, {300, 200});
  panel.AddComponent<finlines::Image>().color = {0.2f, 0.4f, 1.0f, 0.7f};
  SceneObject& money = UiObject("money", {100, 500}, {340, 120});
  auto& label = money.AddComponent<Label>();
  label.text = "$ 1";
  label.fontSize = 80;
  for (int frame = 0; frame < 200; ++frame) scenes_->ReportFrameWork(40.0);
  // At full scale the comparison below would say nothing about the lower resolution, so the test
  // stops here if the scale has not dropped.
  ASSERT_LT(scenes_->renderScale(), 1.0f);
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on one another and share one renderer, so whatever it keeps from one frame
  // meets the changes of the next. Their order matters: the last step brings back the panel that
  // the step before it hid.
  for (const Step& step : {Step{"first frame", [] {}}, Step{"unchanged", [] {}},
                           Step{"text changed", [&] { label.text = "$ 25"; }},
                           Step{"rect moved",
                                [&] {
                                  // The panel goes from rows 100-300 to rows 700-900, past the
                                  // label at 500-620, so the place it left and the place it
                                  // reaches are far apart and both have to be redrawn.
                                  panel.GetComponent<finlines::UiRect>()->offset = {200, 700};
                                }},
                           Step{"rect gone", [&] { panel.SetActive(false); }},
                           Step{"two places at once", [&] {
                                  label.text = "$ 7";
                                  panel.GetComponent<finlines::UiRect>()->offset = {40, 100};
                                  panel.SetActive(true);
                                }}}) {
    step.change();
    // One list is built and drawn both ways, so a difference can come only from the drawing, not
    // from the scene.
    EXPECT_EQ(PixelsApartFromDrawnStraight(scenes_->Build(*engine_)), 0) << step.what;
  }
}

// At a lower render scale a fade's veil is laid in the passes that bring each pixel: the picture must be
// the one a veil laid over everything gives, over the world, a text drawn regardless of depth, and the UI
// where it covers, partly covers or is absent.
TEST_F(SceneRendererTest, AtALowerRenderScaleAFadeVeilsTheWorldTextsAndUiAsOneVeilOverAll) {
  UiObject("panel", {40, 100}, {300, 300}).AddComponent<finlines::Image>().color = {1.0f, 0.8f, 0.2f, 0.6f};
  auto& label = UiObject("money", {100, 600}, {340, 120}).AddComponent<Label>();
  label.text = "$ 25";
  label.fontSize = 80;
  for (int frame = 0; frame < 200; ++frame) scenes_->ReportFrameWork(40.0);
  ASSERT_LT(scenes_->renderScale(), 1.0f);
  DrawList list = scenes_->Build(*engine_);
  WorldText warning;
  warning.text = "!";
  warning.height = 1.5f;
  warning.faceCamera = true;
  warning.depthTest = false;
  warning.style.colour = {1.0f, 0.1f, 0.1f, 1.0f};
  warning.style.outline = 0.1f;
  list.worldTexts.push_back(warning);
  // Only the veil changes between rounds, with the UI left as it was; an amount of 0 checks the
  // picture with no veil showing.
  for (float amount : {0.0f, 0.3f, 0.8f}) {
    list.veil = {0.02f, 0.12f, 0.25f, amount};
    EXPECT_EQ(PixelsApartFromDrawnStraight(list), 0) << "veil " << amount;
  }
}

TEST_F(SceneRendererTest, TheWindowWithToolPanelsDrawsTheWorldAtTheRenderScale) {
  MeshObject(MeshKind::Box, {0, 0, 0}, {1, 0, 0, 1}, 4.0f);
  const glm::ivec2 window = Context().DrawableSize();
  const std::vector<OverlayPanel> panels{{{"debug panel"}}};
  // Framebuffer 0 is the window's own, so sizes here are the window's drawable size and not
  // kPixels.
  auto drawAsTheWindowDoes = [&](const std::vector<OverlayPanel>& shown) {
    scenes_->DrawListTo(BuildWithOverlays(*scenes_, *engine_, shown), 0, window);
  };
  drawAsTheWindowDoes(panels);
  EXPECT_EQ(scenes_->worldPixels(), window);
  for (int frame = 0; frame < 200; ++frame) scenes_->ReportFrameWork(40.0);
  // Showing panels must not push the world back to full resolution, so the same half size is
  // expected without them and with them.
  for (const auto& shown : {std::vector<OverlayPanel>{}, panels}) {
    drawAsTheWindowDoes(shown);
    EXPECT_EQ(scenes_->worldPixels(), window / 2) << shown.size() << " panels";
  }
}

TEST_F(SceneRendererTest, LabelTextIsDrawnInItsRect) {
  SceneObject& object = UiObject("Money", {0, 0}, {540, 200});
  auto& label = object.AddComponent<Label>();
  label.text = "$ 120";
  label.fontSize = 120;
  label.color = {1, 1, 0, 1};
  label.outline = false;
  const Image shot = Shot();
  int yellow = 0;
  for (int y = 0; y < kPixels.y; ++y) {
    for (int x = 0; x < kPixels.x; ++x) {
      // 240 * 200 / 960 is 50, so rows 0 to 49 belong to the rect.
      const bool inRect = y < kPixels.y * 200 / 960;
      const bool isYellow = ColourDistance(shot.At(x, y), {1, 1, 0, 1}) < 40;
      if (isYellow) {
        EXPECT_TRUE(inRect) << x << "," << y;
      }
      yellow += isYellow ? 1 : 0;
    }
  }
  EXPECT_GT(yellow, 200);
}

TEST_F(SceneRendererTest, ScreenshotIsSavedAsPng) {
  MeshObject(MeshKind::Coin, {0, 0, 0}, {1, 1, 1, 1});
  const std::string path = ::testing::TempDir() + "finlines_scene.png";
  scenes_->SaveScreenshot(*engine_, path, kPixels);
  std::ifstream in(path, std::ios::binary);
  // A PNG file starts with one non-text byte and then the letters PNG, so the comparison skips the
  // first. If the file is missing the buffer stays zero and the check fails.
  char magic[4] = {};
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  std::remove(path.c_str());
}

TEST_F(SceneRendererTest, SceneWithoutCameraStillDrawsItsUi) {
  scene().Remove(camera_->gameObject());
  engine_->Step(1.0f / 60.0f);
  // The panel covers the whole canvas, so the middle pixel does not depend on what is behind the
  // UI when there is no camera.
  UiObject("panel", {0, 0}, {540, 960}).AddComponent<finlines::Image>().color = {0, 1, 0, 1};
  EXPECT_LE(ColourDistance(Middle(Shot()), {0, 1, 0, 1}), 3);
}

}  // namespace
}  // namespace finlines::render
