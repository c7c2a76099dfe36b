/*
 * Checks a physics world that holds boxes and answers two questions: which overlaps have begun
 * since the last ask, and what a ray meets first. A shared fixture owns a fresh world per test,
 * adds bodies through a short helper and reads contacts through FindContacts. That call also moves
 * time on: a pair it has reported stays silent until the overlap ends and begins again, so the
 * number and place of the calls in a test matter as much as the moves. Box shapes, contact kinds
 * and rays run as tables of cases.
 */
#include "platform/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace finlines {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// glm's quaternion constructor takes w first, so this is no rotation.
const glm::quat kIdentity{1.0f, 0.0f, 0.0f, 0.0f};
const glm::vec3 kPointHalf{0.001f};

// angleAxis needs a unit axis, so the axis is normalised here and callers may pass {0, 1, 1}. A
// zero axis has no direction and must not be passed.
glm::quat AngleAxis(float degrees, glm::vec3 axis) {
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

// The half extents reach from the middle to a face, so the default 0.5 gives a unit cube: at x 5
// it spans 4.5 to 5.5. The centre offset keeps BoxPose's default; WithCenter sets it.
BoxPose Pose(glm::vec3 position, glm::vec3 half = glm::vec3(0.5f), glm::quat rotation = kIdentity) {
  BoxPose pose;
  pose.position = position;
  pose.halfExtents = half;
  pose.rotation = rotation;
  return pose;
}

class PhysicsWorldTest : public ::testing::Test {
 protected:
  BodyId Add(const BoxPose& pose, bool trigger = true, int layer = 0) {
    BodyDesc desc;
    desc.pose = pose;
    desc.trigger = trigger;
    desc.layer = layer;
    return world.Add(desc);
  }

  // Stands for one frame. Calling it twice with no change between gives an empty second list, so a
  // test that needs the same contacts twice must keep the first result.
  std::vector<BodyContact> NewContacts() { return world.FindContacts(); }

  PhysicsWorld world;
};

// --- entries -----------------------------------------------------------------

struct EntryStep {
  std::string what;
  std::function<void(PhysicsWorld&, BodyId mover, BodyId target)> act;
  // Counts the pairs that begin in this step, not those that overlap: a mover that stays inside
  // the target gives 0.
  std::size_t expectedNew;
};

// The steps run in order on one world, and each starts from what the last one left. "Target
// re-enabled" gives 1 only because the mover went to x 0.2 while the target was off.
TEST_F(PhysicsWorldTest, ReportsEachOverlapOnceUntilItEnds) {
  const BodyId target = Add(Pose({0, 0, 0}));
  const BodyId mover = Add(Pose({5, 0, 0}));
  const auto moveTo = [](glm::vec3 p) {
    // Copies p into the returned function, which runs long after moveTo has returned; a reference
    // to the parameter would dangle by then.
    return [p](PhysicsWorld& w, BodyId m, BodyId) { w.Update(m, Pose(p)); };
  };
  const auto nothing = [](PhysicsWorld&, BodyId, BodyId) {};
  const std::vector<EntryStep> steps = {
      {"apart", nothing, 0},
      {"moves in", moveTo({0.8f, 0, 0}), 1},
      {"stays in", nothing, 0},
      {"moves within", moveTo({0.5f, 0.2f, 0}), 0},
      {"faces touch exactly", moveTo({1.0f, 0, 0}), 0},
      {"leaves", moveTo({1.2f, 0, 0}), 0},
      {"comes back", moveTo({0.9f, 0, 0}), 1},
      {"disabled", [](PhysicsWorld& w, BodyId m, BodyId) { w.SetEnabled(m, false); }, 0},
      {"re-enabled while overlapping", [](PhysicsWorld& w, BodyId m, BodyId) { w.SetEnabled(m, true); }, 1},
      {"disabled and re-enabled within one frame",
       [](PhysicsWorld& w, BodyId m, BodyId) {
         // No FindContacts call falls between these two, yet the contact must begin anew:
         // switching a body off ends its contacts at once, not at the next frame.
         w.SetEnabled(m, false);
         w.SetEnabled(m, true);
       },
       1},
      {"target disabled", [](PhysicsWorld& w, BodyId, BodyId t) { w.SetEnabled(t, false); }, 0},
      {"moved while target disabled", moveTo({0.2f, 0, 0}), 0},
      {"target re-enabled", [](PhysicsWorld& w, BodyId, BodyId t) { w.SetEnabled(t, true); }, 1},
      {"enabled twice is no change", [](PhysicsWorld& w, BodyId m, BodyId) { w.SetEnabled(m, true); }, 0},
  };
  for (const EntryStep& step : steps) {
    step.act(world, mover, target);
    const std::vector<BodyContact> contacts = NewContacts();
    EXPECT_EQ(contacts.size(), step.expectedNew) << step.what;
    for (const BodyContact& c : contacts) {
      // A contact names the lower id first, whichever body moved.
      EXPECT_EQ(c.first, std::min(mover, target)) << step.what;
      EXPECT_EQ(c.second, std::max(mover, target)) << step.what;
    }
  }
}

TEST_F(PhysicsWorldTest, BodyAddedOrResizedIntoOverlapIsNew) {
  const BodyId a = Add(Pose({0, 0, 0}));
  EXPECT_TRUE(NewContacts().empty());
  const BodyId b = Add(Pose({0.5f, 0, 0}));
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{a, b, ContactKind::Trigger}}));

  const BodyId c = Add(Pose({3, 0, 0}));
  EXPECT_TRUE(NewContacts().empty());
  // The new half width of 2.6 makes c span 0.4 to 5.6. That reaches a, which ends at 0.5, and b,
  // which spans 0 to 1. The pair of a and b still overlaps but was reported before, so it is not
  // in the list.
  world.Update(c, Pose({3, 0, 0}, glm::vec3(2.6f, 0.5f, 0.5f)));
  EXPECT_EQ(NewContacts(),
            (std::vector<BodyContact>{{a, c, ContactKind::Trigger}, {b, c, ContactKind::Trigger}}));
}

TEST_F(PhysicsWorldTest, DisabledAtCreationJoinsOnlyWhenEnabled) {
  const BodyId a = Add(Pose({0, 0, 0}));
  BodyDesc desc;
  desc.pose = Pose({0.2f, 0, 0});
  desc.enabled = false;
  const BodyId b = world.Add(desc);
  EXPECT_TRUE(NewContacts().empty());
  world.SetEnabled(b, true);
  // Since a is a trigger, the pair counts as Trigger whatever b's own flag defaults to.
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{a, b, ContactKind::Trigger}}));
}

TEST_F(PhysicsWorldTest, RemovedIdStaysDeadWhenItsSlotIsReused) {
  const BodyId a = Add(Pose({0, 0, 0}));
  const BodyId gone = Add(Pose({10, 0, 0}));
  world.Remove(gone);
  const BodyId reused = Add(Pose({20, 0, 0}));
  // Stops the test here if the ids match, because the checks below tell a dead id from a live one
  // only when they differ.
  ASSERT_NE(reused, gone);
  EXPECT_FALSE(world.Contains(gone));
  EXPECT_TRUE(world.Contains(reused));
  EXPECT_EQ(world.BodyCount(), 2u);

  world.Update(gone, Pose({0, 0, 0}));  // must not move the body now in that slot
  // Calls with a dead id are expected to do nothing and not to throw. Had they reached the body
  // now in the slot, it would be switched off and then removed, and the checks below would fail.
  world.SetEnabled(gone, false);
  world.Remove(gone);
  EXPECT_TRUE(NewContacts().empty());
  EXPECT_TRUE(world.Contains(reused));
  world.Update(reused, Pose({0.5f, 0, 0}));
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{a, reused, ContactKind::Trigger}}));
}

TEST_F(PhysicsWorldTest, RemovingAnOverlappingBodyEndsItsContact) {
  const BodyId a = Add(Pose({0, 0, 0}));
  const BodyId b = Add(Pose({0.5f, 0, 0}));
  EXPECT_EQ(NewContacts().size(), 1u);
  world.Remove(b);
  EXPECT_TRUE(NewContacts().empty());
  // Stands exactly where b stood, but is another body, so its overlap with a is reported as new.
  const BodyId c = Add(Pose({0.5f, 0, 0}));
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{a, c, ContactKind::Trigger}}));
}

// A layer is a bit number in a 32-bit mask, so 0 to 31 are legal. The test tries both sides of the
// range, and then the top value 31, which must be accepted.
TEST_F(PhysicsWorldTest, RejectsLayerOutsideMaskRange) {
  BodyDesc desc;
  desc.layer = 32;
  EXPECT_THROW(world.Add(desc), std::out_of_range);
  desc.layer = -1;
  EXPECT_THROW(world.Add(desc), std::out_of_range);
  const BodyId ok = Add(Pose({0, 0, 0}), true, 31);
  EXPECT_THROW(world.SetLayer(ok, 40), std::out_of_range);
}

TEST_F(PhysicsWorldTest, LayersThatIgnoreEachOtherNeverTouch) {
  world.SetLayersCollide(8, 8, false);
  const BodyId fishA = Add(Pose({0, 0, 0}), true, 8);
  const BodyId fishB = Add(Pose({0.5f, 0, 0}), true, 8);
  const BodyId drop = Add(Pose({0.2f, 0, 0}), true, 2);
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{fishA, drop, ContactKind::Trigger},
                                                     {fishB, drop, ContactKind::Trigger}}));
  // At x 0.1 fishB still overlaps both others. The pair with drop is an old one and the pair with
  // fishA is ignored, so nothing new may appear.
  world.Update(fishB, Pose({0.1f, 0, 0}));
  EXPECT_TRUE(NewContacts().empty());
  world.SetLayersCollide(8, 8, true);  // every overlap of the layer's bodies begins again
  // The pairs with drop come back too, although the rule between layers 8 and 2 did not change.
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{fishA, fishB, ContactKind::Trigger},
                                                     {fishA, drop, ContactKind::Trigger},
                                                     {fishB, drop, ContactKind::Trigger}}));
}

TEST_F(PhysicsWorldTest, BodiesOfSelfIgnoringLayersStillMeetOtherLayersRaysAndEachOtherAcrossLayers) {
  world.SetLayersCollide(8, 8, false);
  world.SetLayersCollide(9, 9, false);
  const BodyId fish = Add(Pose({0, 0, 0}), true, 8);
  const BodyId other = Add(Pose({5, 0, 0}), true, 9);
  const BodyId drop = Add(Pose({10, 0, 0}), true, 2);
  EXPECT_TRUE(NewContacts().empty());
  // Now spans 9.1 to 10.1 and overlaps drop, which starts at 9.5. The ignore rule covers layer 8
  // against itself only.
  world.Update(fish, Pose({9.6f, 0, 0}));  // moved onto the drop point
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{fish, drop, ContactKind::Trigger}}));
  world.Update(other, Pose({9.2f, 0, 0}));  // layers 8 and 9 still touch each other
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{fish, other, ContactKind::Trigger},
                                                     {other, drop, ContactKind::Trigger}}));
  // All three boxes cover x 9.6 and have their tops at y 0.5, so each is 4.5 away. The expected
  // answer in this tie is fish, the body added first.
  std::optional<BodyRayHit> hit = world.Raycast({9.6f, 5, 0}, {0, -1, 0}, 10.0f, 0);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->body, fish);
}

// A crowd body creeping in steps far smaller than the crowd tree's margin is met, left, met again and
// hit by rays where it is, not where its tree leaf was last grown; its layer touching itself again puts it
// into the world where it now stands.
TEST_F(PhysicsWorldTest, ACrowdBodyCreepingInsideItsTreeLeafIsMetWhereItIs) {
  world.SetLayersCollide(8, 8, false);
  const BodyId drop = Add(Pose({0, 0, 0}), true, 2);  // x -0.5 to 0.5
  const BodyId fish = Add(Pose({3.005f, 0, 0}), true, 8);
  const BodyId other = Add(Pose({1.9f, 0, 0}), true, 8);  // x 1.4 to 2.4
  EXPECT_TRUE(NewContacts().empty());
  // The odd 0.005 keeps the path off the exact edge. Overlap with drop starts below 1.0, and steps
  // of 0.01 go from about 1.005 to about 0.995, so rounding cannot blur which step is the first to
  // touch.
  float x = 3.005f;
  for (; x > 1.0f; x -= 0.01f) {
    world.Update(fish, Pose({x, 0, 0}));
    // On its way the fish passes right through the other one without a contact, since layer 8
    // ignores itself.
    ASSERT_TRUE(NewContacts().empty()) << "at " << x;
  }
  world.Update(fish, Pose({x, 0, 0}));  // now just over the drop point's edge
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{drop, fish, ContactKind::Trigger}}));
  world.Update(fish, Pose({x + 0.01f, 0, 0}));
  EXPECT_TRUE(NewContacts().empty());
  world.Update(fish, Pose({x, 0, 0}));
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{drop, fish, ContactKind::Trigger}}))
      << "left, then met again";
  // At x 1.3 only the fish is under the ray: it spans about 0.495 to 1.495, while drop ends at 0.5
  // and the other fish starts at 1.4.
  std::optional<BodyRayHit> hit = world.Raycast({1.3f, 5, 0}, {0, -1, 0}, 10.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->body, fish);
  world.SetLayersCollide(8, 8, true);
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{drop, fish, ContactKind::Trigger},
                                                     {fish, other, ContactKind::Trigger}}));
}

TEST_F(PhysicsWorldTest, ABodyMovedToAnIgnoredLayerLeavesItsContacts) {
  world.SetLayersCollide(3, 0, false);
  const BodyId a = Add(Pose({0, 0, 0}));
  const BodyId b = Add(Pose({0.5f, 0, 0}));
  EXPECT_EQ(NewContacts().size(), 1u);
  // The bodies have not moved; the new layer alone ends the contact, which is why going back to
  // layer 0 reports it again.
  world.SetLayer(b, 3);
  EXPECT_TRUE(NewContacts().empty());
  world.SetLayer(b, 0);
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{a, b, ContactKind::Trigger}}));
  EXPECT_THROW(world.SetLayersCollide(0, 32, false), std::out_of_range);
}

// --- oriented boxes ----------------------------------------------------------

struct OverlapCase {
  std::string what;
  BoxPose a;
  BoxPose b;
  bool overlaps;
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const OverlapCase& c, std::ostream* os) {
  *os << c.what;
}

class OverlapTest : public PhysicsWorldTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlapTest, MatchesTrueBoxShape) {
  const OverlapCase& c = GetParam();
  Add(c.a);
  Add(c.b);
  EXPECT_EQ(NewContacts().size(), c.overlaps ? 1u : 0u) << c.what;
}

// A rod 2 long and 0.1 thick. Turned by kDiagonal it lies along x = y, where its bounds are far
// larger than the rod itself.
const glm::vec3 kThinHalf{1.0f, 0.05f, 0.05f};
const glm::quat kDiagonal = AngleAxis(45.0f, {0, 0, 1});
// Two cubes whose nearest features are skew edges; only an edge-cross axis
// separates them. The whole pair is turned so the world axes are no help.
const glm::quat kTilt = AngleAxis(30.0f, {0, 1, 1});
// The right-hand turn applies first, then the tilt. Before the tilt, A points an edge parallel to
// z at B, and B points one parallel to y at A. Each reaches 0.5 * sqrt(2), about 0.707, along x,
// so the cubes part at a centre distance of about 1.414: 1.5 leaves a gap and 1.35 overlaps.
const glm::quat kEdgeA = kTilt * AngleAxis(45.0f, {0, 0, 1});
const glm::quat kEdgeB = kTilt * AngleAxis(45.0f, {0, 1, 0});

BoxPose WithCenter(BoxPose pose, glm::vec3 center) {
  pose.center = center;
  return pose;
}

// For the diagonal rod, the point (0.5, 0.5, 0) lies 0.707 along it, inside its half length of 1.
// The point (0.9, 0, 0) lies 0.636 along it but also 0.636 off it, far beyond 0.05. In the offset
// cases, a quarter turn about z carries the centre (1, 0, 0) to (0, 1, 0), so the box is met there
// and not at its unturned place.
INSTANTIATE_TEST_SUITE_P(
    Shapes, OverlapTest,
    ::testing::Values(
        OverlapCase{"point on the diagonal of a 45-degree thin box", Pose({0, 0, 0}, kThinHalf, kDiagonal),
                    Pose({0.5f, 0.5f, 0}, kPointHalf), true},
        OverlapCase{"point inside the unrotated box but off the diagonal",
                    Pose({0, 0, 0}, kThinHalf, kDiagonal), Pose({0.9f, 0, 0}, kPointHalf), false},
        OverlapCase{"point on the axis of the unrotated thin box", Pose({0, 0, 0}, kThinHalf),
                    Pose({0.9f, 0, 0}, kPointHalf), true},
        OverlapCase{"skew edges a little apart", Pose({0, 0, 0}, glm::vec3(0.5f), kEdgeA),
                    Pose(kTilt* glm::vec3(1.5f, 0, 0), glm::vec3(0.5f), kEdgeB), false},
        OverlapCase{"skew edges crossing", Pose({0, 0, 0}, glm::vec3(0.5f), kEdgeA),
                    Pose(kTilt* glm::vec3(1.35f, 0, 0), glm::vec3(0.5f), kEdgeB), true},
        OverlapCase{"centre offset turns with the body",
                    WithCenter(Pose({0, 0, 0}, glm::vec3(0.1f), AngleAxis(90, {0, 0, 1})), {1, 0, 0}),
                    Pose({0, 1, 0}, kPointHalf), true},
        OverlapCase{"centre offset is not applied unrotated",
                    WithCenter(Pose({0, 0, 0}, glm::vec3(0.1f), AngleAxis(90, {0, 0, 1})), {1, 0, 0}),
                    Pose({1, 0, 0}, kPointHalf), false},
        OverlapCase{"negative scale still spans the box", Pose({0, 0, 0}, glm::vec3(-0.5f)),
                    Pose({0.4f, 0, 0}, kPointHalf), true},
        OverlapCase{"zero-sized box inside another", Pose({0, 0, 0}),
                    Pose({0.1f, 0.1f, 0.1f}, glm::vec3(0.0f)), true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Guards the skew-edge cases above: their world-aligned bounds overlap, so a
// bounds-only answer would be wrong.
TEST(OverlapPremise, SkewEdgeBoundsOverlap) {
  // Half size of the world-aligned bounds of a turned unit cube: the absolute values of its three
  // axes added up, times 0.5. A 45-degree turn about z gives about (0.707, 0.707, 0.5).
  const auto boundsHalf = [](glm::quat q) {
    const glm::mat3 m = glm::mat3_cast(q);
    return 0.5f * (glm::abs(m[0]) + glm::abs(m[1]) + glm::abs(m[2]));
  };
  // Centre distance less both half sizes, per axis; below zero on all three means the bounds
  // overlap. On x it is about 1.30 - 0.79 - 0.79 = -0.28.
  const glm::vec3 gap = glm::abs(kTilt * glm::vec3(1.5f, 0, 0)) - boundsHalf(kEdgeA) - boundsHalf(kEdgeB);
  EXPECT_LT(gap.x, 0.0f);
  EXPECT_LT(gap.y, 0.0f);
  EXPECT_LT(gap.z, 0.0f);
}

// --- contact kind and order --------------------------------------------------

struct KindCase {
  bool aTrigger;
  bool bTrigger;
  ContactKind kind;
};
void PrintTo(const KindCase& c, std::ostream* os) {
  *os << (c.aTrigger ? "trigger" : "solid") << " and " << (c.bTrigger ? "trigger" : "solid");
}

class KindTest : public PhysicsWorldTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindTest, TriggerUnlessBothSolid) {
  const KindCase& c = GetParam();
  const BodyId a = Add(Pose({0, 0, 0}), c.aTrigger);
  const BodyId b = Add(Pose({0.5f, 0, 0}), c.bTrigger);
  EXPECT_EQ(NewContacts(), (std::vector<BodyContact>{{a, b, c.kind}}));
}

INSTANTIATE_TEST_SUITE_P(Pairs, KindTest,
                         ::testing::Values(KindCase{true, true, ContactKind::Trigger},
                                           KindCase{true, false, ContactKind::Trigger},
                                           KindCase{false, true, ContactKind::Trigger},
                                           KindCase{false, false, ContactKind::Collision}));

// All six end between x 0 and 0.5, closer than one cube width, so each pair overlaps: 6 * 5 / 2 =
// 15 contacts.
TEST_F(PhysicsWorldTest, SortsNewContactsByIdsWhateverTheMoveOrder) {
  std::vector<BodyId> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(Add(Pose({10.0f * i, 50, 0})));
  // Bring bodies into one spot in a scrambled order so Bullet's pair cache
  // holds them in an order unrelated to their ids.
  for (int i : {4, 1, 5, 0, 3, 2}) world.Update(ids[i], Pose({0.1f * i, 0, 0}));
  const std::vector<BodyContact> contacts = NewContacts();
  ASSERT_EQ(contacts.size(), 15u);
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    EXPECT_LT(contacts[i].first, contacts[i].second);
    if (i > 0) {
      const BodyContact& p = contacts[i - 1];
      // The strict comparison also rules out a pair listed twice.
      EXPECT_TRUE(p.first < contacts[i].first ||
                  (p.first == contacts[i].first && p.second < contacts[i].second));
    }
  }
}

// --- rays --------------------------------------------------------------------

struct RayCase {
  std::string what;
  glm::vec3 origin;
  glm::vec3 dir;
  float maxDistance;
  // Bit n set means layer n is skipped, so 0 skips nothing and 1u << 2 skips layer 2.
  std::uint32_t ignoreMask;
  int expectedBody;  // index into the scene, -1 for a miss
  float expectedDistance;
};

// Along +z from the origin: a trigger on layer 2 at z=5, a solid on layer 0 at
// z=10, a 45-degree turned cube on layer 0 at x=5, z=5.
void PrintTo(const RayCase& c, std::ostream* os) {
  *os << c.what;
}

class RayTest : public PhysicsWorldTest, public ::testing::WithParamInterface<RayCase> {
 protected:
  void SetUp() override {
    // The order here fixes the indexes used by expectedBody: 0 is the trigger, 1 the solid behind
    // it, 2 the turned cube. Braces evaluate left to right, so the ids follow that order too.
    bodies = {Add(Pose({0, 0, 5}), true, 2), Add(Pose({0, 0, 10}), false, 0),
              Add(Pose({5, 0, 5}, glm::vec3(0.5f), AngleAxis(45, {0, 1, 0})), false, 0)};
  }
  std::vector<BodyId> bodies;
};

TEST_P(RayTest, HitsFirstUnmaskedBox) {
  const RayCase& c = GetParam();
  const std::optional<BodyRayHit> hit = world.Raycast(c.origin, c.dir, c.maxDistance, c.ignoreMask);
  if (c.expectedBody < 0) {
    EXPECT_FALSE(hit.has_value()) << c.what;
    // Leaves before the direction is normalised below, which the zero-direction case could not
    // survive.
    return;
  }
  ASSERT_TRUE(hit.has_value()) << c.what;
  EXPECT_EQ(hit->body, bodies[c.expectedBody]) << c.what;
  // Distance is in world units, not in multiples of dir: a direction of length 3 still gives 4.5.
  EXPECT_NEAR(hit->distance, c.expectedDistance, 1e-4f) << c.what;
  const glm::vec3 expectedPoint = c.origin + glm::normalize(c.dir) * c.expectedDistance;
  EXPECT_NEAR(glm::length(hit->point - expectedPoint), 0.0f, 1e-4f) << c.what;
}

// The turned cube points an edge at the ray, half a diagonal before its centre: 5 - 0.707 = 4.293.
const float kTurnedEntry = 5.0f - std::sqrt(0.5f);

// A ray that starts inside a box does not hit that box: from z 5 it goes on to the solid's face at
// 9.5, which is 4.5 away. At x 5.6 an unturned cube, ending at 5.5, would be missed; the turned
// one is entered 0.707 - 0.6 = 0.107 before its centre, at about 4.893.
INSTANTIATE_TEST_SUITE_P(
    Rays, RayTest,
    ::testing::Values(
        RayCase{"nearest of two, a trigger", {0, 0, 0}, {0, 0, 1}, kInf, 0, 0, 4.5f},
        RayCase{"unnormalised direction", {0, 0, 0}, {0, 0, 3}, kInf, 0, 0, 4.5f},
        RayCase{"masked layer is passed through", {0, 0, 0}, {0, 0, 1}, kInf, 1u << 2, 1, 9.5f},
        RayCase{"other layers masked only", {0, 0, 0}, {0, 0, 1}, kInf, ~(1u << 2), 0, 4.5f},
        RayCase{"everything masked", {0, 0, 0}, {0, 0, 1}, kInf, ~0u, -1, 0},
        RayCase{"short of the first box", {0, 0, 0}, {0, 0, 1}, 4.4f, 0, -1, 0},
        RayCase{"reaches the first box exactly", {0, 0, 0}, {0, 0, 1}, 4.5f, 0, 0, 4.5f},
        RayCase{"limit between masked and next", {0, 0, 0}, {0, 0, 1}, 9.0f, 1u << 2, -1, 0},
        RayCase{"pointing away", {0, 0, 0}, {0, 0, -1}, kInf, 0, -1, 0},
        RayCase{"origin inside the first box", {0, 0, 5}, {0, 0, 1}, kInf, 0, 1, 4.5f},
        RayCase{"turned cube hit at its edge", {5, 0, 0}, {0, 0, 1}, kInf, 0, 2, kTurnedEntry},
        RayCase{"beyond the unturned cube's extent",
                {5.6f, 0, 0},
                {0, 0, 1},
                kInf,
                0,
                2,
                5.0f - (std::sqrt(0.5f) - 0.6f)},
        RayCase{"far away beyond Bullet's finite range", {0, 0, -1.0e7f}, {0, 0, 1}, kInf, 0, -1, 0},
        RayCase{"zero direction", {0, 0, 0}, {0, 0, 0}, kInf, 0, -1, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PhysicsWorldTest, RayIgnoresDisabledAndFollowsUpdates) {
  const BodyId near = Add(Pose({0, 0, 5}));
  const BodyId far = Add(Pose({0, 0, 10}));
  world.SetEnabled(near, false);
  EXPECT_EQ(world.Raycast({0, 0, 0}, {0, 0, 1}, kInf)->body, far);
  world.SetEnabled(near, true);
  EXPECT_EQ(world.Raycast({0, 0, 0}, {0, 0, 1}, kInf)->body, near);
  world.Update(near, Pose({3, 0, 5}));
  EXPECT_EQ(world.Raycast({0, 0, 0}, {0, 0, 1}, kInf)->body, far);
  // The near box was moved to x 3 and is off the ray, so masking layer 7 leaves nothing to hit.
  world.SetLayer(far, 7);
  EXPECT_FALSE(world.Raycast({0, 0, 0}, {0, 0, 1}, kInf, 1u << 7).has_value());
}

}  // namespace
}  // namespace finlines
