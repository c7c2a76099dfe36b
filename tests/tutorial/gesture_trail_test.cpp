/*
 * Checks the trail of dots left behind a moving hand: their spacing, their lifetime, and what a
 * hidden or jumping hand leaves. The tests move the hand with MoveBy, one step and one engine
 * frame at a time, then read the dots still in the scene through Dots().
 */
#include "tutorial/gesture_trail.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/engine_fixture.h"

namespace finlines {
namespace {

// A hand with a trail of dots 0.1 apart that last 0.5 s, moved by the test one step a frame.
class GestureTrailTest : public testing::EngineFixture {
 public:
  GestureTrailTest() {
    OpenSceneText(R"({"templates": [{"name": "Dot"}], "objects": [
      {"name": "Hand", "components": [
        {"type": "GestureTrail", "dot": "#Dot", "tipOffset": [0, -0.4, 0], "spacing": 0.1, "dotSeconds": 0.5}]}]})");
    hand = scene().FindByName("Hand");
    Frames(1);
  }

  void MoveBy(Vec3 step, int frames) {
    for (int i = 0; i < frames; ++i) {
      hand->transform().SetPosition(hand->transform().position() + step);
      Frames(1);
    }
  }
  std::vector<Vec3> Dots() const {
    std::vector<Vec3> out;
    for (const auto& o : engine->scene().objects())
      if (o->name == "Dot") out.push_back(o->transform().position());
    return out;
  }

  SceneObject* hand = nullptr;
};

TEST_F(GestureTrailTest, AMovingHandLeavesEvenlySpacedDotsUnderItsFingertip) {
  MoveBy({0.05f, 0.0f, 0.0f}, 10);  // 0.5 units, slower than a dot a frame
  MoveBy({0.0f, 0.0f, 0.25f}, 2);   // 0.5 units, faster
  const std::vector<Vec3> dots = Dots();
  // The slow leg gives 0.5 / 0.1 = 5 dots and the fast leg 5 more. All 12 frames take 0.2 s, under
  // the 0.5 s a dot lasts, so none has gone yet.
  ASSERT_EQ(dots.size(), 10u);
  for (size_t i = 0; i < dots.size(); ++i) {
    EXPECT_NEAR(dots[i].y, -0.4f, 1e-5f) << "at the fingertip";
    if (i > 0) {
      EXPECT_NEAR(glm::distance(dots[i], dots[i - 1]), 0.1f, 1e-4f) << "dot " << i;
    }
  }
}

TEST_F(GestureTrailTest, DotsShrinkAwayAndNoneAreLeftWhileHiddenOrAcrossAJump) {
  MoveBy({0.05f, 0.0f, 0.0f}, 4);
  ASSERT_EQ(Dots().size(), 2u);
  RunSeconds(0.55);
  EXPECT_TRUE(Dots().empty()) << "gone after their time";

  hand->SetActive(false);
  MoveBy({0.05f, 0.0f, 0.0f}, 4);
  hand->SetActive(true);
  Frames(1);
  EXPECT_TRUE(Dots().empty()) << "none for the way it went hidden";

  // One step of 2.0 is 20 spacings, so a trail that filled the gap would leave dots here.
  MoveBy({2.0f, 0.0f, 0.0f}, 1);
  EXPECT_TRUE(Dots().empty()) << "none across a jump";
}

}  // namespace
}  // namespace finlines
