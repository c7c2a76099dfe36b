/*
 * Checks the two sides of the inspector: the pause and step keys that decide whether a frame may
 * run, and the view of the scene object under the pointer. The first test needs no engine, since
 * an Inspector keeps its pause state by itself. The second loads a small scene from text, picks
 * objects by screen position and reads the description of the one it found.
 */
#include <gtest/gtest.h>

#include "app/inspector.h"
#include "platform/physics.h"
#include "platform/render_data.h"
#include "platform/scene.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

TEST(InspectorTest, PauseHoldsTheGameAndEachStepKeyLetsOneFrameThrough) {
  Inspector inspector;
  EXPECT_TRUE(inspector.MayStep()) << "running";
  inspector.Press(Inspector::Key::Step);
  EXPECT_TRUE(inspector.MayStep()) << "a step key while running changes nothing";
  inspector.Press(Inspector::Key::Pause);
  EXPECT_FALSE(inspector.MayStep());
  // Each step key pressed while paused adds one owed frame, and each MayStep that returns true
  // uses one up, so two presses give true, true, false.
  inspector.Press(Inspector::Key::Step);
  inspector.Press(Inspector::Key::Step);
  EXPECT_TRUE(inspector.MayStep());
  EXPECT_TRUE(inspector.MayStep());
  EXPECT_FALSE(inspector.MayStep()) << "two keys, two frames";
  inspector.Press(Inspector::Key::Step);
  inspector.Press(Inspector::Key::Pause);
  EXPECT_TRUE(inspector.MayStep());
  inspector.Press(Inspector::Key::Pause);
  EXPECT_FALSE(inspector.MayStep()) << "steps owed before a resume are dropped";
}

class InspectorSceneTest : public testing::EngineFixture {};

TEST_F(InspectorSceneTest, PicksTheColliderAtAPointAndListsItsComponentFields) {
  // Fish has no position, so it sits at the origin, straight ahead of the camera at z = -10. Its
  // LineRenderer is disabled to bring out the "(off)" mark.
  Scene& s = OpenSceneText(R"({"objects": [
      {"name": "Main Camera", "position": [0, 0, -10], "components": [{"type": "Camera"}]},
      {"name": "Fish", "tag": "fish", "components": [{"type": "BoxCollider"},
                                                     {"type": "LineRenderer", "enabled": false}]},
      {"name": "Far", "position": [100, 0, 0]}]})");
  Frames(1);
  SceneObject* fish = s.FindByName("Fish");
  EXPECT_EQ(ObjectUnderPointer(*engine, Vec2{270.0f, 480.0f}), fish) << "the collider at the screen centre";
  EXPECT_EQ(ObjectUnderPointer(*engine, Vec2{5.0f, 5.0f}), nullptr) << "nothing near a corner";
  std::vector<std::string> lines = DescribeObject(*fish);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Fish  [fish]");
  EXPECT_EQ(lines[1], "position [0.0,0.0,0.0]");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "LineRenderer (off)"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  isTrigger = false"), lines.end());
}

}  // namespace
}  // namespace finlines
