#include "tutorial/finger_on_fish.h"

#include <gtest/gtest.h>

#include "tutorial/tutorial_scene.h"

namespace finlines {
namespace {

// A hand with its finger over a fish, no camera: the tip leans to just nearer than the fish.
class FingerOnFishTest : public testing::TutorialSceneTest {
 public:
  FingerOnFishTest() {
    hand = &scene().CreateObject("Hand");
    finger = &scene().CreateObject("Finger", hand);
    FingerOnFish& f = finger->AddComponent<FingerOnFish>();
    f.below = 0.3f;
    f.reach = 0.5f;
  }
  Vec3 Shift() const { return finger->transform().position() - hand->transform().position(); }

  SceneObject* hand = nullptr;
  SceneObject* finger = nullptr;
};

// Sent to where its fish was, the finger leans to where the fish is; setting off again, it goes with the
// hand from the first step instead of clinging to the fish.
TEST_F(FingerOnFishTest, LeansOntoTheFishAtRestAndLeavesWithTheHand) {
  SceneObject& fish = Fish({0.2f, 0.0f, 0.0f});
  hand->transform().SetPosition({0.0f, 0.4f, 0.0f});
  Frames(20);
  EXPECT_NEAR(Shift().x, 0.2f, 0.01f);
  EXPECT_NEAR(Shift().z, -0.3f, 0.01f) << "just nearer than the fish";
  for (int i = 1; i <= 3; ++i) {
    hand->transform().SetPosition({-0.05f * static_cast<float>(i), 0.4f, 0.0f});  // away from the fish
    Frames(1);
  }
  EXPECT_LT(glm::length(Shift()), 0.02f) << "the finger stayed with the fish";
  fish.transform().SetPosition({5.0f, 0.0f, 0.0f});
  Frames(5);
  EXPECT_LT(glm::length(Shift()), 1e-3f) << "no fish near: where it was designed";
}

}  // namespace
}  // namespace finlines
