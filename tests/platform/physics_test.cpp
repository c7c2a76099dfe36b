/*
 * Exercises contacts, collider placement, rigid bodies, rays and pointer presses, mostly through
 * whole engine frames. Boxes carry a Probe that records which objects touched them, and tests
 * compare those records after stepping. Contacts are entries: a pair is reported when it starts to
 * overlap and not again while it stays so. Changes to objects are therefore made between frames,
 * and a frame has to run before contacts reflect them. Rays are asked of the scene's physics
 * directly and also need a frame to have registered the colliders.
 */
#include "platform/physics.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/behaviour.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/settings_store.h"

namespace finlines {
namespace {

constexpr float kDt = 1.0f / 60.0f;
// Small enough to act as a point: it reaches only 0.005 to each side, well under the 0.1 margins
// used by the placement cases.
const Vec3 kProbeSize{0.01f};

// Records events by the other object's name and keeps duplicates, so tests can tell a repeated
// entry from a single one and check the order.
struct Probe : Behaviour {
  std::vector<std::string> triggers;
  std::vector<std::string> collisions;
  int presses = 0;
  void OnTriggerEnter(const Collision& other) { triggers.push_back(other.name); }
  void OnCollisionEnter(const Collision& other) { collisions.push_back(other.name); }
  void OnMouseDown() { ++presses; }
};

class PhysicsTest : public ::testing::Test {
 protected:
  // GoogleTest constructs a fresh fixture for each test, so the same type and name are registered
  // again and again within one run.
  PhysicsTest() { RegisterType<Probe>("PhysicsTestProbe"); }

  // With the default unit size, two boxes on the same axis overlap when their centres are less
  // than 1 apart. The position is local, so under a parent it is subject to the parent's turn and
  // scale.
  SceneObject& Box(const std::string& name, Vec3 localPosition, bool trigger = true, Vec3 size = Vec3{1.0f},
                   SceneObject* parent = nullptr) {
    SceneObject& object = scene.CreateObject(name, parent);
    object.transform().localPosition = localPosition;
    BoxCollider& collider = object.AddComponent<BoxCollider>();
    collider.isTrigger = trigger;
    collider.size = size;
    object.AddComponent<Probe>();
    return object;
  }

  static Probe& ProbeOf(SceneObject& object) { return *object.GetComponent<Probe>(); }
  static BoxCollider& ColliderOf(SceneObject& object) { return *object.GetComponent<BoxCollider>(); }

  void Frame(float dt = kDt) { engine.Step(dt); }

  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  // The engine is constructed from the options, store and sink above, and the scene comes from the
  // engine, so this declaration order has to stay.
  Engine engine{options, store, events};
  Scene& scene = engine.NewScene();
};

using Names = std::vector<std::string>;

// --- contacts ----------------------------------------------------------------

TEST_F(PhysicsTest, TriggerEntryReachesBothObjectsOnce) {
  SceneObject& pad = Box("pad", {0, 0, 0}, true);
  SceneObject& fish = Box("fish", {0.5f, 0, 0}, false);
  Frame();
  // The centres are 0.5 apart, so the boxes overlap from the first frame. One trigger in the pair
  // is enough for both sides to get the trigger event, the solid fish included.
  EXPECT_EQ(ProbeOf(pad).triggers, Names{"fish"});
  EXPECT_EQ(ProbeOf(fish).triggers, Names{"pad"});
  Frame();
  Frame();
  // Two more frames of unbroken overlap must add nothing.
  EXPECT_EQ(ProbeOf(pad).triggers.size(), 1u);
  EXPECT_TRUE(ProbeOf(pad).collisions.empty());
}

struct KindCase {
  bool aTrigger;
  bool bTrigger;
  bool expectTrigger;
};
void PrintTo(const KindCase& c, std::ostream* os) {
  *os << (c.aTrigger ? "trigger" : "solid") << " and " << (c.bTrigger ? "trigger" : "solid");
}

// One trigger or two give trigger events on both sides; only two solids give collision events.
// Each case also checks that the other kind stays empty.
class ContactKindTest : public PhysicsTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ContactKindTest, SolidPairsCollideOthersTrigger) {
  SceneObject& a = Box("a", {0, 0, 0}, GetParam().aTrigger);
  SceneObject& b = Box("b", {0.5f, 0, 0}, GetParam().bTrigger);
  Frame();
  const Names none;
  EXPECT_EQ(ProbeOf(a).triggers, GetParam().expectTrigger ? Names{"b"} : none);
  EXPECT_EQ(ProbeOf(a).collisions, GetParam().expectTrigger ? none : Names{"b"});
  EXPECT_EQ(ProbeOf(b).triggers, GetParam().expectTrigger ? Names{"a"} : none);
  EXPECT_EQ(ProbeOf(b).collisions, GetParam().expectTrigger ? none : Names{"a"});
}

INSTANTIATE_TEST_SUITE_P(Pairs, ContactKindTest,
                         ::testing::Values(KindCase{true, true, true}, KindCase{true, false, true},
                                           KindCase{false, true, true}, KindCase{false, false, false}));

struct LifeStep {
  std::string what;
  std::function<void(Scene&, SceneObject& mover)> act;
  // A running total over all the steps so far, not the count for this step; an unchanged number
  // means no new entry.
  size_t entriesSoFar;
};

TEST_F(PhysicsTest, EntryIsNewAfterEveryWayOfLeaving) {
  SceneObject& pad = Box("pad", {0, 0, 0});
  SceneObject& mover = Box("mover", {5, 0, 0});
  // The returned functions run after these helpers have finished, so they capture their arguments
  // by value.
  const auto moveTo = [](Vec3 p) { return [p](Scene&, SceneObject& m) { m.transform().SetPosition(p); }; };
  const auto collider = [](bool on) {
    return [on](Scene&, SceneObject& m) { ColliderOf(m).SetEnabled(on); };
  };
  const auto active = [](bool on) { return [on](Scene&, SceneObject& m) { m.SetActive(on); }; };
  // The pad spans 0.5 to each side and so does the mover: at 0.9 they overlap, at 1.5 they do not.
  // Switching the collider off and on between two frames counts as leaving and adds an entry,
  // while moving away and back does not, because only the position at the time of the step
  // matters. Each step starts from the state left by the one before, so the order cannot be
  // changed freely.
  const std::vector<LifeStep> steps = {
      {"apart", moveTo({5, 0, 0}), 0},
      {"moved in", moveTo({0.9f, 0, 0}), 1},
      {"stays", moveTo({0.8f, 0, 0}), 1},
      {"moved out", moveTo({1.5f, 0, 0}), 1},
      {"moved back", moveTo({0.9f, 0, 0}), 2},
      {"collider off", collider(false), 2},
      {"collider on", collider(true), 3},
      {"collider off and on between steps",
       [](Scene&, SceneObject& m) {
         ColliderOf(m).SetEnabled(false);
         ColliderOf(m).SetEnabled(true);
       },
       4},
      {"object inactive", active(false), 4},
      {"object active", active(true), 5},
      {"teleported through and back between steps",
       [](Scene&, SceneObject& m) {
         m.transform().SetPosition({9, 0, 0});
         m.transform().SetPosition({0.9f, 0, 0});
       },
       5},
  };
  for (const LifeStep& step : steps) {
    step.act(scene, mover);
    Frame();
    EXPECT_EQ(ProbeOf(pad).triggers.size(), step.entriesSoFar) << step.what;
  }
}

TEST_F(PhysicsTest, RemovedObjectLeavesAndSuccessorEntersAnew) {
  SceneObject& pad = Box("pad", {0, 0, 0});
  SceneObject& first = Box("first", {0.5f, 0, 0});
  Frame();
  ASSERT_EQ(ProbeOf(pad).triggers, Names{"first"});
  ObjectRef gone = &first;
  scene.Remove(first);
  Frame();
  // The reference turns false once its object is gone, so it can be held across a removal and
  // tested.
  EXPECT_FALSE(gone);
  Box("second", {0.5f, 0, 0});
  Frame();
  // The second box stands exactly where the first one was. It still counts as a new entry, so the
  // old contact is not carried over to it.
  EXPECT_EQ(ProbeOf(pad).triggers, (Names{"first", "second"}));
}

TEST_F(PhysicsTest, CollidersOfOneObjectOrBodyIgnoreEachOther) {
  SceneObject& fish = Box("fish", {0, 0, 0});
  fish.AddComponent<BoxCollider>().isTrigger = true;
  fish.AddComponent<RigidBody>();
  SceneObject& fin = Box("fin", {0.2f, 0, 0}, true, Vec3{1.0f}, &fish);
  SceneObject& pad = Box("pad", {0.3f, 0, 0});
  Frame();
  // The fish has two colliders and each one meets the pad, giving two entries on both sides. The
  // fin is a child of the fish and belongs to its rigid body, so fish and fin never report each
  // other although they are only 0.2 apart.
  EXPECT_EQ(ProbeOf(fish).triggers, (Names{"pad", "pad"}));
  EXPECT_EQ(ProbeOf(fin).triggers, Names{"pad"});
  EXPECT_EQ(ProbeOf(pad).triggers, (Names{"fish", "fish", "fin"}));
}

TEST_F(PhysicsTest, ContactsComeInObjectCreationOrder) {
  // Recycles a body slot so the physics ids disagree with creation order.
  scene.Remove(Box("old", {50, 0, 0}));
  Frame();  // registered, then removed at the end of the frame
  Frame();  // its body is dropped
  SceneObject& a = Box("a", {0, 0, 0});
  SceneObject& b = Box("b", {0.2f, 0, 0});
  SceneObject& c = Box("c", {0.4f, 0, 0});
  std::vector<Contact> began;
  // Stepping the physics directly gives the raw contact list, before it is passed on as events.
  // With no time passing nothing moves, but overlaps are still found.
  scene.physics().Step(0.0f, began);
  ASSERT_EQ(began.size(), 3u);
  // All three boxes overlap, the farthest pair being 0.4 apart. Pairs are ordered by the earlier
  // object first and then by the later one, and inside each pair the earlier object is a.
  const std::vector<std::pair<SceneObject*, SceneObject*>> expected = {{&a, &b}, {&a, &c}, {&b, &c}};
  for (size_t i = 0; i < began.size(); ++i) {
    EXPECT_EQ(began[i].a.get(), expected[i].first) << i;
    EXPECT_EQ(began[i].b.get(), expected[i].second) << i;
    EXPECT_TRUE(began[i].trigger);
  }
}

// Removed colliders are swept out of the indexes only now and then; until then every lookup must still
// name the right collider, and the removed ones none.
TEST_F(PhysicsTest, CollidersKeepTheirContactsAndRaysWhileRemovedOnesAwaitTheSweep) {
  std::vector<SceneObject*> row;
  // Boxes stand 10 apart so that none touch, and a ray along z at x = 10 * i can only meet box i.
  for (int i = 0; i < 8; ++i) row.push_back(&Box("box" + std::to_string(i), {10.0f * i, 0, 0}));
  Frame();
  scene.Remove(*row[2]);
  Frame();
  Frame();  // its body is dropped, one entry in eight: no sweep yet
  // At 60.5 it overlaps only box6 at 60. If the lookup were shifted by the removed entry, the
  // contact would carry another box's name.
  SceneObject& visitor = Box("visitor", {60.5f, 0, 0});
  // It stands 20 above the row, away from every box and ray, so an event or hit on it could only
  // come from mistaking it for box2.
  SceneObject& ghost = Box("ghost", {20, 20, 0});  // takes the body slot box2 left
  ColliderOf(*row[3]).SetEnabled(false);
  Frame();
  EXPECT_EQ(ProbeOf(visitor).triggers, Names{"box6"});
  EXPECT_EQ(ProbeOf(*row[6]).triggers, Names{"visitor"});
  EXPECT_TRUE(ProbeOf(ghost).triggers.empty());
  EXPECT_FALSE(scene.physics().Raycast({20, 0, -5}, {0, 0, 1}).has_value()) << "box2 is gone";
  EXPECT_FALSE(scene.physics().Raycast({30, 0, -5}, {0, 0, 1}).has_value()) << "box3 is switched off";
  std::optional<RaycastHit> hit = scene.physics().Raycast({70, 0, -5}, {0, 0, 1});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->object.get(), row[7]);

  // With the visitor and the ghost there have been ten entries; box2 and these three make the four
  // that are gone.
  for (int removed : {0, 1, 4}) scene.Remove(*row[static_cast<size_t>(removed)]);
  Frame();
  Frame();  // four entries in ten gone: swept
  // Box3 was switched off, not removed, so it has to survive the sweep and be found under its own
  // name once it is on again.
  ColliderOf(*row[3]).SetEnabled(true);
  Frame();
  hit = scene.physics().Raycast({30, 0, -5}, {0, 0, 1});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->object.get(), row[3]);
  EXPECT_FALSE(scene.physics().Raycast({0, 0, -5}, {0, 0, 1}).has_value());
}

// --- colliders follow the transform hierarchy ----------------------------------

struct PlacementCase {
  std::string what;
  Vec3 probe;
  bool inside;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.what;
}

// Parent at (10,0,0), turned 90 degrees about y (+x maps to -z), scaled 2. The child sits at local
// (1,0,0) -> world (10,0,-2); its unit box, centred at local (0,0,0.5), becomes a cube of side 2 centred
// at (11,0,-2).
class ColliderPlacementTest : public PhysicsTest, public ::testing::WithParamInterface<PlacementCase> {};

// The resulting cube spans x from 10 to 12, y from -1 to 1 and z from -3 to -1, and each probe
// sits 0.1 or more from a face. Were the offset scaled but not turned, the cube would be centred
// at (10,0,-1) and would contain the probe at (10.1,0,-0.2); that case tells the two apart.
TEST_P(ColliderPlacementTest, UsesWorldPoseScaleAndOffset) {
  SceneObject& parent = scene.CreateObject("parent");
  parent.transform().localPosition = {10, 0, 0};
  parent.transform().localRotation = AngleAxis(90, {0, 1, 0});
  parent.transform().localScale = Vec3{2.0f};
  SceneObject& child = Box("child", {1, 0, 0}, true, Vec3{1.0f}, &parent);
  ColliderOf(child).center = {0, 0, 0.5f};
  Box("probe", GetParam().probe, true, kProbeSize);
  Frame();
  EXPECT_EQ(ProbeOf(child).triggers.size(), GetParam().inside ? 1u : 0u) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Hierarchy, ColliderPlacementTest,
    ::testing::Values(PlacementCase{"centre", {11, 0, -2}, true},
                      PlacementCase{"near the scaled +x face", {11.9f, 0, -2}, true},
                      PlacementCase{"past the scaled +x face", {12.1f, 0, -2}, false},
                      PlacementCase{"near the -x face", {10.1f, 0, -2.9f}, true},
                      PlacementCase{"where an unturned offset would put it", {10.1f, 0, -0.2f}, false},
                      PlacementCase{"past the scaled top", {11, 1.1f, -2}, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PhysicsTest, NonUniformParentScaleStretchesTheBox) {
  SceneObject& parent = scene.CreateObject("parent");
  // A scale of 3 in y alone gives the unit box a half height of 1.5, so the probe at 1.4 is inside
  // and the one at 1.6 is outside.
  parent.transform().localScale = {1, 3, 1};
  SceneObject& child = Box("child", {0, 0, 0}, true, Vec3{1.0f}, &parent);
  Box("inside", {0, 1.4f, 0}, true, kProbeSize);
  Box("outside", {0, 1.6f, 0}, true, kProbeSize);
  Frame();
  EXPECT_EQ(ProbeOf(child).triggers, Names{"inside"});
}

// --- rigid bodies ---------------------------------------------------------------

struct BodyCase {
  std::string what;
  float mass;
  Vec3 force;  // added before every frame
  int forceFrames;
  float drag;
  bool gravity;
  bool kinematic;
  bool enabled;
  Vec3 startVelocity;
  int frames;
  Vec3 velocity;
  Vec3 position;
};

void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.what;
}

class RigidBodyTest : public PhysicsTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(RigidBodyTest, IntegratesForcesOverTheFrameTime) {
  const BodyCase& c = GetParam();
  SceneObject& object = scene.CreateObject("body");
  RigidBody& body = object.AddComponent<RigidBody>();
  body.mass = c.mass;
  body.drag = c.drag;
  body.useGravity = c.gravity;
  body.isKinematic = c.kinematic;
  body.velocity = c.startVelocity;
  body.SetEnabled(c.enabled);
  for (int frame = 0; frame < c.frames; ++frame) {
    // Added again before each of the first forceFrames frames, because a force lasts for one frame
    // only.
    if (frame < c.forceFrames) body.AddForce(c.force);
    // The expected positions hold only if the whole 0.5 s is taken as one step; splitting it would
    // give a smaller distance for the same force.
    Frame(0.5f);
  }
  // The length of the difference checks all three axes at once.
  EXPECT_NEAR(glm::length(body.velocity - c.velocity), 0.0f, 1e-5f) << c.what;
  EXPECT_NEAR(glm::length(object.transform().position() - c.position), 0.0f, 1e-5f) << c.what;
}

// dt = 0.5 s in every case.
INSTANTIATE_TEST_SUITE_P(
    Integration, RigidBodyTest,
    ::testing::Values(
        BodyCase{
            "force over one frame", 2, {4, 0, 0}, 1, 0, false, false, true, {}, 1, {1, 0, 0}, {0.5f, 0, 0}},
        BodyCase{"force every frame", 2, {4, 0, 0}, 2, 0, false, false, true, {}, 2, {2, 0, 0}, {1.5f, 0, 0}},
        BodyCase{"force is not kept", 2, {4, 0, 0}, 1, 0, false, false, true, {}, 2, {1, 0, 0}, {1.0f, 0, 0}},
        BodyCase{"heavier accelerates less",
                 8,
                 {4, 0, 0},
                 1,
                 0,
                 false,
                 false,
                 true,
                 {},
                 1,
                 {0.25f, 0, 0},
                 {0.125f, 0, 0}},
        BodyCase{
            "gravity when asked", 3, {}, 0, 0, true, false, true, {}, 1, {0, -4.905f, 0}, {0, -2.4525f, 0}},
        BodyCase{"drag slows", 1, {}, 0, 1, false, false, true, {2, 0, 0}, 1, {1, 0, 0}, {0.5f, 0, 0}},
        BodyCase{"kinematic stays", 1, {4, 0, 0}, 1, 0, true, true, true, {1, 0, 0}, 1, {1, 0, 0}, {}},
        BodyCase{"disabled stays", 1, {4, 0, 0}, 1, 0, true, false, false, {1, 0, 0}, 1, {1, 0, 0}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PhysicsTest, BodyMovedThisStepMeetsTriggerThisStep) {
  SceneObject& pad = Box("pad", {0, 0, 0});
  SceneObject& fish = Box("fish", {2, 0, 0}, false);
  // At 2 apart the boxes do not touch. The step takes the fish to 2 - 12 * 0.1 = 0.8, which
  // overlaps, so contacts must be looked for after bodies have moved.
  fish.AddComponent<RigidBody>().velocity = {-12, 0, 0};
  Frame(0.1f);
  EXPECT_NEAR(fish.transform().position().x, 0.8f, 1e-5f);
  EXPECT_EQ(ProbeOf(pad).triggers, Names{"fish"});
}

// --- rays and presses -------------------------------------------------------------

TEST_F(PhysicsTest, RaySkipsIgnoredLayerInactiveAndDisabled) {
  SceneObject& ignored = Box("ignored", {0, 0, 2});
  ignored.layer = kIgnoreRaycastLayer;
  SceneObject& hidden = Box("hidden", {0, 0, 4});
  SceneObject& off = Box("off", {0, 0, 6});
  SceneObject& target = Box("target", {0, 0, 8}, false);
  // Registers all four colliders while they are still active, so that the switching off below
  // happens behind the last step's back.
  Frame();
  hidden.SetActive(false);  // after the step: must not block until the next one either
  ColliderOf(off).SetEnabled(false);
  std::optional<RaycastHit> hit = scene.physics().Raycast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->object.get(), &target);
  // The target's near face is half a unit before its centre, at 8 - 0.5 = 7.5. The shorter ray of
  // length 7 therefore ends just before it.
  EXPECT_NEAR(hit->distance, 7.5f, 1e-5f);
  EXPECT_NEAR(hit->point.z, 7.5f, 1e-5f);
  EXPECT_FALSE(scene.physics().Raycast({0, 0, 0}, {0, 0, 1}, 7.0f).has_value());

  hidden.SetActive(true);
  // Once active again and stepped, the box at 4 is nearer than the target and takes the hit.
  Frame();
  hit = scene.physics().Raycast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->object.get(), &hidden);
}

TEST_F(PhysicsTest, EmptySceneAnswersNoHit) {
  // Asked before any frame has run, when nothing has been registered yet, and again after one.
  EXPECT_FALSE(scene.physics().Raycast({0, 0, 0}, {0, 0, 1}).has_value());
  Frame();
  EXPECT_FALSE(scene.physics().Raycast({0, 0, 0}, {0, 0, 1}).has_value());
}

TEST_F(PhysicsTest, PressGoesToFirstColliderUnderThePointer) {
  SceneObject& eye = scene.CreateObject("camera");
  eye.AddComponent<Camera>();
  eye.SetTag("MainCamera");
  // The camera looks along +z from z = -10, so the glass, the coin and the box behind lie in that
  // order on its axis.
  eye.transform().localPosition = {0, 0, -10};
  SceneObject& glass = Box("glass", {0, 0, -5});
  glass.layer = kIgnoreRaycastLayer;
  SceneObject& coin = Box("coin", {0, 0, 0});
  SceneObject& behind = Box("behind", {0, 0, 3});
  // The colliders have to be known to the physics before a press can be matched against them.
  Frame();
  engine.input().pointer.wentDown = true;
  // The middle of the screen maps to the camera's axis, where all three boxes stand.
  engine.input().pointer.position = engine.screenSize * 0.5f;
  Frame();
  engine.input().pointer.wentDown = false;
  EXPECT_EQ(ProbeOf(coin).presses, 1);
  // The glass is nearest but on the ignored layer, so the press passes through it; the coin then
  // stops it from reaching the box behind.
  EXPECT_EQ(ProbeOf(glass).presses, 0);
  EXPECT_EQ(ProbeOf(behind).presses, 0);
}

// The scene file's physics settings reach the scene: colliders of an ignored layer pair never touch.
TEST(PhysicsSceneFileTest, IgnoredLayerPairsFromTheSceneFile) {
  // The scene file names its components by type, so both the platform's types and the probe must
  // be registered before the text is opened.
  RegisterPlatformTypes();
  RegisterType<Probe>("PhysicsTestProbe");
  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  Engine engine{options, store, events};
  engine.OpenSceneText(R"({"physics": {"ignoreLayerCollisions": [[8, 8]]}, "objects": [
      {"name": "fishA", "layer": 8, "components": [{"type": "BoxCollider", "isTrigger": true}, {"type": "PhysicsTestProbe"}]},
      {"name": "fishB", "layer": 8, "components": [{"type": "BoxCollider", "isTrigger": true}, {"type": "PhysicsTestProbe"}]},
      {"name": "drop", "components": [{"type": "BoxCollider", "isTrigger": true}]}]})",
                       "layers.json");
  engine.Step(kDt);
  Probe& fish = *engine.scene().FindByName("fishA")->GetComponent<Probe>();
  // All three colliders overlap. The two fish share layer 8, which is set to ignore itself, so
  // only the drop, which names no layer, is reported.
  EXPECT_EQ(fish.triggers, (Names{"drop"}));
}

}  // namespace
}  // namespace finlines
