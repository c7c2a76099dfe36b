/*
 * Draws a small scene, has the renderer dropped or made anew, and checks what must carry over: the
 * picture, pixel by pixel, and the render scale that reported frame work had brought down. The
 * scene is set up once per test and stays as it is across a rebuild. After Lost the holder returns
 * null until Rebuild, so the tests fetch the renderer through get at each use.
 */
#include "render/rebuildable_renderer.h"

#include <memory>

#include <gtest/gtest.h>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/render_data.h"
#include "platform/ui.h"
#include "support/gl_scene_test.h"
#include "support/scene_objects.h"

namespace finlines::render {
namespace {

using testing_support::ColourDistance;

// A red box before the black background and a blue label backing, drawn offscreen.
class RebuildableRendererTest : public testing_support::GlSceneTest {
 protected:
  static constexpr glm::ivec2 kPixels{135, 240};

  void SetUp() override {
    GlSceneTest::SetUp();
    // A skip in the base SetUp returns only from that function; without this check the scene would
    // be built with no context.
    if (IsSkipped()) return;
    finlines::testing::AddMeshObject(scene(), MeshKind::Box, Vec3{0.0f}, {1, 0, 0, 1}, 4.0f);
    SceneObject& panel = finlines::testing::AddUiObject(scene(), "panel", Vec2{0.0f}, {200, 960});
    panel.AddComponent<finlines::Image>().color = {0, 0, 1, 1};
    panel.AddComponent<finlines::Label>().text = "$ 25";
    renderers_ = std::make_unique<RebuildableRenderer>(Context(), WithoutFade());
  }

  Image Draw() {
    OffscreenTarget target(kPixels, 0);
    renderers_->get()->DrawTo(*engine_, target.DrawFramebuffer(), kPixels);
    return ReadPixels(target.DrawFramebuffer(), kPixels);
  }

  std::unique_ptr<RebuildableRenderer> renderers_;
};

TEST_F(RebuildableRendererTest, ALostRendererIsGoneAndTheRebuiltOneDrawsTheSamePicture) {
  const Image before = Draw();
  renderers_->Lost();
  EXPECT_EQ(renderers_->get(), nullptr) << "nothing to draw with while the context is lost";
  renderers_->Lost();  // the loss noticed twice
  renderers_->Rebuild();
  ASSERT_NE(renderers_->get(), nullptr);
  EXPECT_EQ(renderers_->rebuilds(), 1);
  const Image after = Draw();
  int apart = 0;
  for (int y = 0; y < kPixels.y; ++y) {
    for (int x = 0; x < kPixels.x; ++x) {
      // ColourDistance multiplies its second colour by 255, hence the division here. A channel may
      // differ by up to 6.
      if (ColourDistance(after.At(x, y), glm::vec4(before.At(x, y)) / 255.0f) > 6) ++apart;
    }
  }
  EXPECT_EQ(apart, 0) << "meshes, programs, the font atlas and targets all made again";
}

TEST_F(RebuildableRendererTest, TheRebuiltRendererCarriesOnAtTheRenderScaleReached) {
  for (int frame = 0; frame < 200; ++frame) renderers_->get()->ReportFrameWork(40.0);
  const float reached = renderers_->get()->renderScale();
  // At a scale still at 1 the comparison below could not tell a kept scale from a fresh start.
  ASSERT_LT(reached, 1.0f);
  renderers_->Rebuild();  // a reset without a loss first, as a desktop driver reports it
  EXPECT_FLOAT_EQ(renderers_->get()->renderScale(), reached);
}

}  // namespace
}  // namespace finlines::render
