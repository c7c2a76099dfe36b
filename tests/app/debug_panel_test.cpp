/*
 * Pins down the debug panel in two parts. A panel built without an engine is driven by key presses
 * alone, which isolates the pause and step counting. The other tests open small scenes through an
 * engine fixture and check picking by screen point, object descriptions and the made and gone
 * counts. They read lines by index, so the order of the panel's lines is part of what is held
 * fixed.
 */
#include <gtest/gtest.h>

#include "app/window/debug_panel.h"
#include "platform/physics.h"
#include "platform/render_data.h"
#include "platform/scene.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

TEST(DebugPanelTest, PauseHoldsTheGameAndEachStepKeyLetsOneFrameThrough) {
  DebugPanel panel;
  EXPECT_TRUE(panel.MayStep()) << "running";
  panel.Press(DebugPanel::Key::Step);
  EXPECT_TRUE(panel.MayStep()) << "a step key while running changes nothing";
  panel.Press(DebugPanel::Key::Pause);
  EXPECT_FALSE(panel.MayStep());
  // Each Step press while paused owes one frame and each MayStep call that answers true spends
  // one, so asking has a side effect: two presses give true, true, false.
  panel.Press(DebugPanel::Key::Step);
  panel.Press(DebugPanel::Key::Step);
  EXPECT_TRUE(panel.MayStep());
  EXPECT_TRUE(panel.MayStep());
  EXPECT_FALSE(panel.MayStep()) << "two keys, two frames";
  // This owed step must not outlive the resume that follows it. The next pause therefore starts
  // with nothing owed.
  panel.Press(DebugPanel::Key::Step);
  panel.Press(DebugPanel::Key::Pause);
  EXPECT_TRUE(panel.MayStep());
  panel.Press(DebugPanel::Key::Pause);
  EXPECT_FALSE(panel.MayStep()) << "steps owed before a resume are dropped";
}

class DebugPanelSceneTest : public testing::EngineFixture {};

TEST_F(DebugPanelSceneTest, PicksTheColliderAtAPointAndListsItsComponentFields) {
  Scene& s = OpenSceneText(R"({"objects": [
      {"name": "Main Camera", "position": [0, 0, -10], "components": [{"type": "Camera"}]},
      {"name": "Fish", "tag": "fish", "components": [{"type": "BoxCollider"},
                                                     {"type": "LineRenderer", "enabled": false}]},
      {"name": "Far", "position": [100, 0, 0]}]})");
  Frames(1);
  SceneObject* fish = s.FindByName("Fish");
  // Fish has no position in the scene text, so it sits at the origin, straight ahead of the
  // camera.
  EXPECT_EQ(ObjectUnderPointer(*engine, Vec2{270.0f, 480.0f}), fish) << "the collider at the screen centre";
  EXPECT_EQ(ObjectUnderPointer(*engine, Vec2{5.0f, 5.0f}), nullptr) << "nothing near a corner";
  std::vector<std::string> lines = DescribeObject(*fish);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Fish  [fish]");
  EXPECT_EQ(lines[1], "position [0.0,0.0,0.0]");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "LineRenderer (off)"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  isTrigger = false"), lines.end());
}

TEST_F(DebugPanelSceneTest, CountsWhatCameAndWentSinceTheSceneOpened) {
  // The panel watches the engine before the scene opens, so it sees both objects made and Coin
  // removed: 2 made, 1 gone.
  DebugPanel panel(*engine);
  NewScene("tank");
  SceneObject& coin = scene().CreateObject("Coin");
  scene().CreateObject("Fish");
  scene().Remove(coin);
  RunSeconds(0.5);
  EXPECT_EQ(panel.Lines(*engine, Vec2(0.0f), 1.0)[2], "tank for 0.5 s: 2 made, 1 gone");
  NewScene("next");
  EXPECT_EQ(panel.Lines(*engine, Vec2(0.0f), 1.0)[2], "next for 0.0 s: 0 made, 0 gone");
  EXPECT_EQ(DebugPanel().Lines(*engine, Vec2(0.0f), 1.0)[2], "nothing under the pointer")
      << "a panel watching no engine has no such line";
}

}  // namespace
}  // namespace finlines
