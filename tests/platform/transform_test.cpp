#include <gtest/gtest.h>

#include "platform/ui.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

void ExpectNear(Vec3 a, Vec3 b) {
  EXPECT_LT(glm::distance(a, b), 1e-4f) << a.x << "," << a.y << "," << a.z;
}

class TransformTest : public testing::EngineFixture {};

TEST_F(TransformTest, ChildFollowsParentPlacementRotationAndScale) {
  Scene& s = NewScene();
  SceneObject& parent = s.CreateObject("parent");
  parent.transform().localPosition = {1, 0, 0};
  parent.transform().localRotation = AngleAxis(90, {0, 1, 0});
  parent.transform().localScale = {2, 2, 2};
  SceneObject& child = s.CreateObject("child", &parent);
  child.transform().localPosition = {0, 0, 1};
  // +z turned 90 degrees about y points along +x; scaled by 2.
  ExpectNear(child.transform().position(), {3, 0, 0});
  ExpectNear(child.transform().lossyScale(), {2, 2, 2});
}

TEST_F(TransformTest, ReparentingKeepsTheWorldPlacement) {
  Scene& s = NewScene();
  SceneObject& parent = s.CreateObject("parent");
  parent.transform().localPosition = {0, 1, 0};
  parent.transform().localRotation = AngleAxis(45, {0, 0, 1});
  parent.transform().localScale = {2, 1, 1};
  SceneObject& object = s.CreateObject("object");
  object.transform().localPosition = {3, 2, 1};
  object.transform().SetParent(&parent, true);
  ExpectNear(object.transform().position(), {3, 2, 1});
  object.transform().SetParent(nullptr, true);
  ExpectNear(object.transform().position(), {3, 2, 1});
  ExpectNear(object.transform().lossyScale(), {1, 1, 1});
}

TEST_F(TransformTest, LookAtTurnsForwardTowardsThePoint) {
  SceneObject& o = NewScene().CreateObject("o");
  o.transform().LookAt({5, 0, 0});
  ExpectNear(o.transform().forward(), {1, 0, 0});
  ExpectNear(o.transform().up(), {0, 1, 0});
}

TEST_F(TransformTest, IndexesAnswerFirstComponentAndActiveTaggedObjects) {
  Scene& s = NewScene();
  SceneObject& a = s.CreateObject("a");
  SceneObject& b = s.CreateObject("b");
  SceneObject& c = s.CreateObject("c");
  for (SceneObject* o : {&a, &b, &c}) o->SetTag("fish");
  b.SetActive(false);
  c.AddComponent<Label>();
  a.AddComponent<Label>().text = "first";
  auto fish = s.FindActiveWithTag("fish");
  ASSERT_EQ(fish.size(), 2u);
  EXPECT_EQ(fish[0].get(), &a);
  EXPECT_EQ(fish[1].get(), &c);
  EXPECT_EQ(s.FindFirst<Label>(), c.GetComponent<Label>());  // first made, not first object
}

// The answer is cached between changes, so every kind of change must reach the grandchild.
TEST_F(TransformTest, ActiveInHierarchyFollowsSwitchesReparentingAndRemoval) {
  Scene& s = NewScene();
  SceneObject& root = s.CreateObject("root");
  SceneObject& middle = s.CreateObject("middle", &root);
  SceneObject& leaf = s.CreateObject("leaf", &middle);
  SceneObject& off = s.CreateObject("off");
  off.SetActive(false);
  EXPECT_TRUE(leaf.activeInHierarchy());

  root.SetActive(false);
  EXPECT_FALSE(leaf.activeInHierarchy());
  EXPECT_FALSE(middle.activeInHierarchy());
  root.SetActive(true);
  EXPECT_TRUE(leaf.activeInHierarchy());

  middle.transform().SetParent(&off);
  EXPECT_FALSE(leaf.activeInHierarchy()) << "moved under an inactive object";
  middle.transform().SetParent(&root);
  EXPECT_TRUE(leaf.activeInHierarchy());

  middle.transform().SetParent(&off);
  EXPECT_FALSE(leaf.activeInHierarchy());
  leaf.transform().SetParent(nullptr);
  s.Remove(off);
  Frames(1);
  EXPECT_TRUE(leaf.activeInHierarchy()) << "a root of its own after leaving";
}

}  // namespace
}  // namespace finlines
