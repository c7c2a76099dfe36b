/*
 * Checks how scene objects are placed and found: world placement through parents, the local
 * matrix, reparenting, lookups by tag and component, the active state passed down the hierarchy,
 * and the conversion between rotations and Euler angles. The scene tests start from NewScene,
 * change transforms or links directly and read the derived values back at once. Only the removal
 * of an object needs a frame to run before its effect is read. The Euler test works on plain
 * values and needs no engine.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/ui.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

// The tolerance is an absolute distance, which suits the small coordinates used here. A NaN in
// either vector fails too, as it compares false.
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
  // The parent's scale and rotation act on the child's offset but not on the parent's own
  // position, so x is 1 + 2 x 1 = 3.
  child.transform().localPosition = {0, 0, 1};
  // +z turned 90 degrees about y points along +x; scaled by 2.
  ExpectNear(child.transform().position(), {3, 0, 0});
  ExpectNear(child.transform().lossyScale(), {2, 2, 2});
}

// The local matrix is written out column by column; it must be the product of translation, rotation and
// scale, whatever the scale's signs and sizes.
TEST_F(TransformTest, LocalMatrixIsTranslationTimesRotationTimesScale) {
  struct Case {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
  };
  // The last case mirrors one axis and nearly flattens another, where a sign or a length lost in
  // the matrix would show.
  const Case cases[] = {
      {{0, 0, 0}, Quat{1, 0, 0, 0}, {1, 1, 1}},
      {{1.5f, -2, 3}, AngleAxis(37, {0, 1, 0}), {2, 2, 2}},
      {{-4, 0.25f, 9}, AngleAxis(-120, glm::normalize(Vec3{1, 2, -3})), {0.5f, 3, 1.25f}},
      {{0, 7, -1}, AngleAxis(200, {1, 0, 0}), {-1, 1, 0.01f}},
  };
  for (const Case& c : cases) {
    Transform& t = NewScene().CreateObject("t").transform();
    t.localPosition = c.position;
    t.localRotation = c.rotation;
    t.localScale = c.scale;
    const glm::mat4 product = glm::translate(glm::mat4(1.0f), c.position) * glm::mat4_cast(c.rotation) *
                              glm::scale(glm::mat4(1.0f), c.scale);
    const glm::mat4 local = t.localMatrix();
    for (int column = 0; column < 4; ++column) {
      // The comparison is exact, so localMatrix must round just as the glm product does; even
      // regrouping its multiplications can fail here. glm indexes the column first.
      for (int row = 0; row < 4; ++row) EXPECT_EQ(local[column][row], product[column][row]) << column << row;
    }
  }
}

TEST_F(TransformTest, ReparentingKeepsTheWorldPlacement) {
  Scene& s = NewScene();
  SceneObject& parent = s.CreateObject("parent");
  parent.transform().localPosition = {0, 1, 0};
  parent.transform().localRotation = AngleAxis(45, {0, 0, 1});
  parent.transform().localScale = {2, 1, 1};
  SceneObject& object = s.CreateObject("object");
  object.transform().localPosition = {3, 2, 1};
  // With true the local values are recomputed to hold the world position. Had they been kept, the
  // object would jump to about (2.83, 6.66, 1).
  object.transform().SetParent(&parent, true);
  // Only the position is checked while attached: cancelling a 45 degree turn under an uneven scale
  // takes a shear, which a local rotation and scale cannot express. The scale is checked after
  // detaching.
  ExpectNear(object.transform().position(), {3, 2, 1});
  object.transform().SetParent(nullptr, true);
  ExpectNear(object.transform().position(), {3, 2, 1});
  ExpectNear(object.transform().lossyScale(), {1, 1, 1});
}

TEST_F(TransformTest, LookAtTurnsForwardTowardsThePoint) {
  SceneObject& o = NewScene().CreateObject("o");
  o.transform().LookAt({5, 0, 0});
  ExpectNear(o.transform().forward(), {1, 0, 0});
  // Forward alone leaves the roll about it free; this pins it.
  ExpectNear(o.transform().up(), {0, 1, 0});
}

TEST_F(TransformTest, IndexesAnswerFirstComponentAndActiveTaggedObjects) {
  Scene& s = NewScene();
  SceneObject& a = s.CreateObject("a");
  SceneObject& b = s.CreateObject("b");
  SceneObject& c = s.CreateObject("c");
  for (SceneObject* o : {&a, &b, &c}) o->SetTag("fish");
  b.SetActive(false);
  // The labels are added in the opposite order to their objects, so the lookup at the end can tell
  // order of making from order of objects.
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
  // Asking before each change fills the cache, so a change that fails to clear it shows up as a
  // stale answer in the next check.
  EXPECT_TRUE(leaf.activeInHierarchy());

  root.SetActive(false);
  EXPECT_FALSE(leaf.activeInHierarchy());
  EXPECT_FALSE(middle.activeInHierarchy());
  root.SetActive(true);
  EXPECT_TRUE(leaf.activeInHierarchy());

  // The leaf's own parent link is untouched here; the news has to come down from middle.
  middle.transform().SetParent(&off);
  EXPECT_FALSE(leaf.activeInHierarchy()) << "moved under an inactive object";
  middle.transform().SetParent(&root);
  EXPECT_TRUE(leaf.activeInHierarchy());

  middle.transform().SetParent(&off);
  EXPECT_FALSE(leaf.activeInHierarchy());
  // The last answer for leaf was false, and it must be dropped on leaving. Leaving comes before
  // the removal of off, which takes effect during the frame run below.
  leaf.transform().SetParent(nullptr);
  s.Remove(off);
  Frames(1);
  EXPECT_TRUE(leaf.activeInHierarchy()) << "a root of its own after leaving";
}

// The angles a rotation is written with (state dumps compare them between builds): one form for one
// rotation, which gives the rotation back.
TEST(EulerTest, OneRotationIsWrittenOneWayEvenWhereYawAndRollShareAnAxis) {
  struct Case {
    const char* what;
    Vec3 given;
    Vec3 written;
  };
  // At a pitch of 90 only yaw minus roll matters, so roll is written as 0 and yaw takes the
  // difference: 180 - 119.12 = 60.88, and 0 + 60.88 gives the same. At -90 it is the sum, 30 + 40
  // = 70. Half a degree away from the pole all three angles must survive.
  const Case cases[] = {
      {"upright", {10.0f, 20.0f, 30.0f}, {10.0f, 20.0f, 30.0f}},
      {"looking straight down", {90.0f, 180.0f, 119.12f}, {90.0f, 60.88f, 0.0f}},
      {"the same, split the other way", {90.0f, 0.0f, -60.88f}, {90.0f, 60.88f, 0.0f}},
      {"a hair off straight down", {89.99999f, 180.0f, 119.12f}, {90.0f, 60.88f, 0.0f}},
      {"looking straight up", {-90.0f, 30.0f, 40.0f}, {-90.0f, 70.0f, 0.0f}},
      {"near up but clear of it", {-89.5f, 30.0f, 40.0f}, {-89.5f, 30.0f, 40.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quat rotation = QuatFromEuler(c.given);
    Vec3 written = EulerFromQuat(rotation);
    // The angles are compared as plain numbers, so an answer a full turn away fails even though it
    // is the same rotation.
    EXPECT_LT(glm::distance(written, c.written), 2e-3f) << written.x << "," << written.y << "," << written.z;
    // A quaternion and its negative are the same rotation, hence the absolute value. The bound
    // allows about 0.16 degrees between the two.
    EXPECT_GT(std::abs(glm::dot(QuatFromEuler(written), rotation)), 1.0f - 1e-6f) << "not the same rotation";
  }
}

}  // namespace
}  // namespace finlines
