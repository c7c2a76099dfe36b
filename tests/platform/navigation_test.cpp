/*
 * Runs surfaces and agents through a whole engine and watches where the agents' objects end up.
 * Surfaces are collected into a mesh by an explicit build, or by loading a scene file; agents then
 * join the mesh, accept or refuse destinations, and move their objects as frames are stepped. Most
 * of the cases concern the moments when an agent and its object part ways: switched off, inactive,
 * carried elsewhere, added late or removed. Tests place objects first, build, set a destination
 * and only then step frames.
 */
#include "platform/navigation.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <stdexcept>
#include <string>

#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/settings_store.h"

namespace finlines {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kFloorTop = -0.553f;

// Distance in the ground plane only. Height is left out so that arrival checks do not depend on
// small differences in surface height.
float Flat(Vec3 a, Vec3 b) {
  return glm::length(Vec2(a.x - b.x, a.z - b.z));
}
Vec3 OnFloor(float x, float z) {
  return {x, kFloorTop, z};
}

class NavigationTest : public ::testing::Test {
 protected:
  // The component's size and centre are in the object's local space, so the object's position,
  // rotation and scale still apply on top of them. The object is returned for tests that change
  // its placement before building.
  SceneObject& Surface(Vec3 position, Vec3 size, Vec3 center = Vec3{0.0f}) {
    SceneObject& object = scene.CreateObject("surface");
    object.transform().localPosition = position;
    NavMeshSurface& surface = object.AddComponent<NavMeshSurface>();
    surface.size = size;
    surface.center = center;
    return object;
  }
  // The tank floor: its top face at kFloorTop.
  void Tank() { Surface({0.0f, kFloorTop - 0.05f, 0.0f}, {3.0f, 0.1f, 8.3f}); }

  SceneObject& Fish(Vec3 position) {
    SceneObject& object = scene.CreateObject("fish");
    object.transform().localPosition = position;
    object.AddComponent<NavAgent>();
    return object;
  }
  static NavAgent& AgentOf(SceneObject& object) { return *object.GetComponent<NavAgent>(); }

  // Surfaces are read when this runs, so they have to be in place beforehand; agents may be added
  // before or after.
  void Build() { scene.navigation().Build(scene.navSettings); }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) engine.Step(kDt);
  }
  // Steps until the agent has no path; false when that takes longer than `seconds`.
  bool Arrives(SceneObject& fish, float seconds) {
    // The time is turned into a frame count, so 5 seconds is about 300 steps. An agent that never
    // had a path counts as arrived at once, which is why callers assert SetDestination first.
    for (int i = 0; i < static_cast<int>(seconds / kDt) && AgentOf(fish).hasPath(); ++i) engine.Step(kDt);
    return !AgentOf(fish).hasPath();
  }

  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  // The engine is constructed from the three members above, so they must stay declared before it;
  // they are then also destroyed after it.
  Engine engine{options, store, events};
  Scene& scene = engine.NewScene();
};

TEST_F(NavigationTest, SceneWithoutSurfacesHasNoMeshAndAgentsStay) {
  SceneObject& fish = Fish({0.0f, 0.0f, 0.0f});
  Build();
  // Having no surfaces is not an error: the build succeeds and leaves the scene without a mesh,
  // and queries and destinations are simply refused.
  EXPECT_FALSE(scene.navigation().hasMesh());
  EXPECT_FALSE(scene.navigation().SamplePosition({0.0f, 0.0f, 0.0f}, 10.0f));
  EXPECT_FALSE(AgentOf(fish).SetDestination({1.0f, 0.0f, 0.0f}));
  Frames(10);
  EXPECT_EQ(fish.transform().position(), Vec3(0.0f));
  EXPECT_FALSE(AgentOf(fish).hasPath());
}

TEST_F(NavigationTest, SurfacesFollowTheirObjectsPlacement) {
  SceneObject& raised = Surface({5.0f, 1.0f, 0.0f}, {1.0f, 0.2f, 1.0f}, {0.0f, 0.1f, 0.0f});
  // Scaling by 2 makes the 1 by 1 box reach from x = 4 to x = 6. Its top is 1 + 0.1 for the centre
  // offset + 0.1 for half the height = 1.2.
  raised.transform().localScale = {2.0f, 1.0f, 2.0f};
  SceneObject& turned = Surface({-5.0f, 0.0f, 0.0f}, {4.0f, 0.1f, 0.5f});
  turned.transform().localRotation = AngleAxis(90.0f, kWorldUp);
  Build();
  const Navigation& nav = scene.navigation();
  ASSERT_TRUE(nav.hasMesh());
  const auto top = nav.SamplePosition({5.8f, 2.0f, 0.8f}, 1.0f);
  ASSERT_TRUE(top);
  EXPECT_NEAR(top->y, 1.2f, 0.021f);  // above the lowest surface Recast rounds up to a cell
  // The probe is 0.5 beyond the box side at x = 6, farther than the 0.3 allowed.
  EXPECT_FALSE(nav.SamplePosition({6.5f, 1.2f, 0.0f}, 0.3f)) << "beyond the scaled box";
  EXPECT_TRUE(nav.SamplePosition({-5.0f, 0.05f, 1.5f}, 0.1f)) << "turned to run along z";
  // Unturned, the box would span x from -7 to -3 and contain this point. Turned, it is only 0.5
  // wide in x and ends at -4.75, so the point is 1.25 away.
  EXPECT_FALSE(nav.SamplePosition({-3.5f, 0.05f, 0.0f}, 0.3f));
}

TEST_F(NavigationTest, SwitchedOffAndInactiveSurfacesAreNotWalkable) {
  Surface({0.0f, 0.0f, 0.0f}, {2.0f, 0.1f, 2.0f}).GetComponent<NavMeshSurface>()->SetEnabled(false);
  Surface({4.0f, 0.0f, 0.0f}, {2.0f, 0.1f, 2.0f}).SetActive(false);
  // One working surface guarantees that a mesh exists, so the refusals below come from the other
  // two being left out and not from an empty scene.
  Surface({8.0f, 0.0f, 0.0f}, {2.0f, 0.1f, 2.0f});
  Build();
  const Navigation& nav = scene.navigation();
  EXPECT_FALSE(nav.SamplePosition({0.0f, 0.05f, 0.0f}, 0.5f));
  EXPECT_FALSE(nav.SamplePosition({4.0f, 0.05f, 0.0f}, 0.5f));
  EXPECT_TRUE(nav.SamplePosition({8.0f, 0.05f, 0.0f}, 0.5f));
}

TEST_F(NavigationTest, SurfacesTooSmallForTheAgentFailTheBuild) {
  Surface({0.0f, 0.0f, 0.0f}, {0.15f, 0.1f, 0.15f});
  // Unlike a scene with no surfaces, one whose surfaces leave nothing to walk on throws, and no
  // mesh is left behind.
  EXPECT_THROW(Build(), std::runtime_error);
  EXPECT_FALSE(scene.navigation().hasMesh());
}

TEST_F(NavigationTest, SamplePositionIsASphereTest) {
  Tank();
  Build();
  const Navigation& nav = scene.navigation();
  const auto below = nav.SamplePosition(OnFloor(0.5f, 1.0f) + Vec3(0, 0.5f, 0), 1.0f);
  ASSERT_TRUE(below);
  EXPECT_LT(glm::distance(*below, OnFloor(0.5f, 1.0f)), 1e-3f);
  // 0.8 beyond the long side and 0.8 above: inside a box of 1, outside the sphere.
  EXPECT_FALSE(nav.SamplePosition(OnFloor(1.4f + 0.8f, 0.0f) + Vec3(0, 0.8f, 0), 1.0f));
  EXPECT_TRUE(nav.SamplePosition(OnFloor(1.4f + 0.8f, 0.0f) + Vec3(0, 0.8f, 0), 1.2f));
}

TEST_F(NavigationTest, AgentWalksItsObjectThereFacingTheWayItGoes) {
  Tank();
  SceneObject& fish = Fish(OnFloor(-1.0f, -2.0f) + Vec3(0.0f, 0.3f, 0.0f));
  Build();
  NavAgent& agent = AgentOf(fish);
  ASSERT_TRUE(agent.SetDestination(OnFloor(1.0f, -2.0f)));
  EXPECT_TRUE(agent.hasPath());
  // No frame has been stepped yet: building and setting the destination are enough to bring the
  // fish down from 0.3 above the floor.
  EXPECT_NEAR(fish.transform().position().y, kFloorTop, 1e-3f) << "snapped onto the mesh";

  Frames(30);
  EXPECT_TRUE(agent.hasPath());
  EXPECT_GT(fish.transform().position().x, -0.8f);
  // The dot product of two unit vectors is the cosine of the angle between them, so 0.99 allows
  // about 8 degrees off +x.
  EXPECT_GT(glm::dot(fish.transform().forward(), Vec3(1, 0, 0)), 0.99f);

  ASSERT_TRUE(Arrives(fish, 5.0f));
  EXPECT_LT(Flat(fish.transform().position(), OnFloor(1.0f, -2.0f)), agent.stoppingDistance + 1e-3f);
  // The destination is reported as it was asked for, not as the place where the agent stopped.
  EXPECT_EQ(agent.destination(), OnFloor(1.0f, -2.0f));
}

TEST_F(NavigationTest, FacingTurnsNoFasterThanTheAngularSpeed) {
  Tank();
  SceneObject& fish = Fish(OnFloor(-1.0f, 0.0f));
  AgentOf(fish).angularSpeed = 60.0f;
  AgentOf(fish).acceleration = 100.0f;
  Build();
  ASSERT_TRUE(AgentOf(fish).SetDestination(OnFloor(1.2f, 0.0f)));  // a right turn from +z
  Frames(30);
  const Vec3 f = fish.transform().forward();
  // atan2(x, z) measures the heading from +z towards +x. Thirty frames of 1/60 s at 60 degrees a
  // second give 30 degrees of the 90 needed.
  EXPECT_NEAR(glm::degrees(std::atan2(f.x, f.z)), 30.0f, 1.5f);
}

TEST_F(NavigationTest, OffMeshDestinationIsRefusedAndTheOldOneKept) {
  Tank();
  SceneObject& fish = Fish(OnFloor(0.0f, -2.0f));
  Build();
  NavAgent& agent = AgentOf(fish);
  ASSERT_TRUE(agent.SetDestination(OnFloor(0.0f, 2.0f)));
  // The floor ends at x = 1.5, so this target is 3.5 off the mesh. The refusal must leave the path
  // to z = 2 untouched, as the arrival below confirms.
  EXPECT_FALSE(agent.SetDestination(OnFloor(5.0f, 0.0f)));
  EXPECT_TRUE(agent.hasPath());
  ASSERT_TRUE(Arrives(fish, 8.0f));
  EXPECT_LT(Flat(fish.transform().position(), OnFloor(0.0f, 2.0f)), 0.06f);
}

TEST_F(NavigationTest, SwitchedOffAgentFreezesAndComesBackWhereItsObjectIs) {
  Tank();
  SceneObject& fish = Fish(OnFloor(0.0f, -3.0f));
  Build();
  NavAgent& agent = AgentOf(fish);
  ASSERT_TRUE(agent.SetDestination(OnFloor(0.0f, 3.0f)));
  Frames(30);
  agent.SetEnabled(false);
  // Switching off drops the path immediately, without waiting for a frame.
  EXPECT_FALSE(agent.hasPath());
  const Vec3 frozen = fish.transform().position();
  Frames(30);
  EXPECT_EQ(fish.transform().position(), frozen);

  // Something else carries the fish meanwhile, as a route does.
  fish.transform().SetPosition(OnFloor(1.0f, 1.0f) + Vec3(0.0f, 0.2f, 0.0f));
  // The agent rejoins from the object's present position, not from where it was frozen, and drops
  // to the floor 0.2 below straight away. The earlier destination is not taken up again, so the
  // next 30 frames leave it standing.
  agent.SetEnabled(true);
  EXPECT_FALSE(agent.hasPath());
  EXPECT_LT(glm::distance(fish.transform().position(), OnFloor(1.0f, 1.0f)), 1e-3f);
  Frames(30);
  EXPECT_LT(glm::distance(fish.transform().position(), OnFloor(1.0f, 1.0f)), 1e-3f);
  ASSERT_TRUE(agent.SetDestination(OnFloor(1.0f, 2.0f)));
  EXPECT_TRUE(Arrives(fish, 3.0f));
}

TEST_F(NavigationTest, SwitchedOffAgentRemembersADestination) {
  Tank();
  SceneObject& fish = Fish(OnFloor(0.0f, 0.0f));
  Build();
  NavAgent& agent = AgentOf(fish);
  agent.SetEnabled(false);
  // The floor is 8.3 long and ends at z = 4.15, so z = 9 is off the mesh. Destinations are checked
  // against the mesh even while the agent is off.
  EXPECT_FALSE(agent.SetDestination(OnFloor(0.0f, 9.0f)));
  EXPECT_TRUE(agent.SetDestination(OnFloor(0.0f, 1.0f)));
  // The accepted destination is only stored; a path exists once the agent is switched on. This
  // differs from a destination set before switching off, which is lost.
  EXPECT_FALSE(agent.hasPath());
  Frames(10);
  EXPECT_EQ(fish.transform().position(), OnFloor(0.0f, 0.0f));
  agent.SetEnabled(true);
  EXPECT_TRUE(agent.hasPath());
  ASSERT_TRUE(Arrives(fish, 3.0f));
  EXPECT_LT(Flat(fish.transform().position(), OnFloor(0.0f, 1.0f)), 0.06f);
}

TEST_F(NavigationTest, InactiveObjectStandsStillUntilActiveAgain) {
  Tank();
  SceneObject& fish = Fish(OnFloor(0.0f, -3.0f));
  Build();
  ASSERT_TRUE(AgentOf(fish).SetDestination(OnFloor(0.0f, 3.0f)));
  Frames(30);
  fish.SetActive(false);
  // The path is checked after one frame here, whereas switching off the component itself shows at
  // once. The parked position is read after that frame too, so movement in it would not count as
  // drift.
  Frames(1);
  const Vec3 parked = fish.transform().position();
  EXPECT_FALSE(AgentOf(fish).hasPath());
  Frames(30);
  EXPECT_EQ(fish.transform().position(), parked);
  fish.SetActive(true);
  Frames(1);
  // Rejoining must not shift the fish noticeably; 0.01 leaves room for the snap onto the mesh.
  EXPECT_LT(Flat(fish.transform().position(), parked), 0.01f);
  ASSERT_TRUE(AgentOf(fish).SetDestination(OnFloor(0.0f, 0.0f)));
  EXPECT_TRUE(Arrives(fish, 5.0f));
}

TEST_F(NavigationTest, AgentAddedLaterJoinsOnItsFirstFrame) {
  Tank();
  Build();
  SceneObject& fish = Fish(OnFloor(0.5f, 0.5f) + Vec3(0.0f, 0.4f, 0.0f));
  Frames(1);
  // The fish starts 0.4 above the floor after the mesh was built, and a single frame is enough for
  // it to join and be set down.
  EXPECT_NEAR(fish.transform().position().y, kFloorTop, 1e-3f);
  EXPECT_FALSE(AgentOf(fish).hasPath());
}

TEST_F(NavigationTest, AgentFarFromTheMeshWaitsOffIt) {
  Tank();
  SceneObject& fish = Fish(OnFloor(0.0f, 0.0f) + Vec3(0.0f, 3.0f, 0.0f));
  Build();
  // Success depends on the target alone: the agent is 3 above the floor and cannot walk yet, but
  // the destination is kept.
  EXPECT_TRUE(AgentOf(fish).SetDestination(OnFloor(0.0f, 1.0f))) << "the target is on the mesh";
  Frames(10);
  EXPECT_EQ(fish.transform().position(), OnFloor(0.0f, 0.0f) + Vec3(0.0f, 3.0f, 0.0f));
  // From 0.5 above the floor the mesh is near enough to join, so the next frame both places the
  // agent and starts the stored destination.
  fish.transform().SetPosition(OnFloor(0.0f, 0.0f) + Vec3(0.0f, 0.5f, 0.0f));
  Frames(1);
  EXPECT_TRUE(AgentOf(fish).hasPath()) << "took up the destination on joining";
  EXPECT_TRUE(Arrives(fish, 3.0f));
}

TEST_F(NavigationTest, MovingTheObjectMovesTheAgentKeepingItsDestination) {
  Tank();
  SceneObject& fish = Fish(OnFloor(-1.0f, -3.0f));
  Build();
  NavAgent& agent = AgentOf(fish);
  ASSERT_TRUE(agent.SetDestination(OnFloor(1.0f, 3.0f)));
  Frames(20);
  // Writing the transform from outside overrides the agent's own position. The next frame has to
  // notice it, move the agent there and plan again from the new place.
  fish.transform().SetPosition(OnFloor(1.0f, 2.0f));
  Frames(1);
  EXPECT_LT(Flat(fish.transform().position(), OnFloor(1.0f, 2.0f)), 0.05f);
  EXPECT_TRUE(agent.hasPath());
  // From z = 2 only 1 unit remains of a walk that was about 6.3 long, so 2 seconds suffice only if
  // the move was taken over.
  ASSERT_TRUE(Arrives(fish, 2.0f));
  EXPECT_LT(Flat(fish.transform().position(), OnFloor(1.0f, 3.0f)), 0.06f);
}

TEST_F(NavigationTest, NewSpeedTakesEffectOnTheWay) {
  Tank();
  SceneObject& fish = Fish(OnFloor(0.0f, -3.5f));
  Build();
  NavAgent& agent = AgentOf(fish);
  ASSERT_TRUE(agent.SetDestination(OnFloor(0.0f, 3.5f)));
  Frames(30);
  agent.speed = 2.0f;
  const float before = fish.transform().position().z;
  Frames(60);
  // One second at speed 2 covers 2 units; 1.8 leaves room for speeding up. The whole walk is 7
  // long, so the fish is still under way when it is measured.
  EXPECT_GT(fish.transform().position().z - before, 1.8f);
}

TEST_F(NavigationTest, RemovedObjectLeavesTheOthersWalking) {
  Tank();
  SceneObject& gone = Fish(OnFloor(-1.0f, -3.0f));
  SceneObject& stays = Fish(OnFloor(1.0f, -3.0f));
  Build();
  ASSERT_TRUE(AgentOf(gone).SetDestination(OnFloor(-1.0f, 3.0f)));
  ASSERT_TRUE(AgentOf(stays).SetDestination(OnFloor(1.0f, 3.0f)));
  Frames(10);
  scene.Remove(gone);
  Frames(10);
  // Added after the removal, so it could be handed whatever the removed agent gave up. It must
  // walk to its own destination without disturbing the one still walking.
  SceneObject& newcomer = Fish(OnFloor(0.0f, 0.0f));
  ASSERT_TRUE(AgentOf(newcomer).SetDestination(OnFloor(0.0f, -1.0f)));
  // Both fish share the engine, so the frames stepped while waiting for this one also move the
  // newcomer.
  EXPECT_TRUE(Arrives(stays, 8.0f));
  EXPECT_TRUE(Arrives(newcomer, 2.0f));
}

TEST_F(NavigationTest, SceneFileBuildsTheMeshAndAgents) {
  // Loading builds the mesh by itself, so there is no Build() here. The floor's centre at -0.603
  // plus half its 0.1 height puts the top at kFloorTop.
  engine.OpenSceneText(R"({
    "name": "tank",
    "navigation": {"agentRadius": 0.1, "cellSize": 0.05},
    "objects": [
      {"name": "Floor", "position": [0, -0.603, 0],
       "components": [{"type": "NavMeshSurface", "size": [3, 0.1, 8.3]}]},
      {"name": "Fish", "position": [0, -0.553, -1],
       "components": [{"type": "NavAgent", "speed": 2, "stoppingDistance": 0.2}]}
    ]})",
                       "tank.json");
  // The loaded scene is taken from the engine, because the fixture's reference was bound to the
  // scene made by NewScene().
  Scene& loaded = engine.scene();
  ASSERT_TRUE(loaded.navigation().hasMesh());
  SceneObject& fish = *loaded.FindByName("Fish");
  NavAgent& agent = *fish.GetComponent<NavAgent>();
  EXPECT_EQ(agent.speed, 2.0f);
  ASSERT_TRUE(agent.SetDestination({0.0f, kFloorTop, 1.0f}));
  for (int i = 0; i < 120 && agent.hasPath(); ++i) engine.Step(kDt);
  EXPECT_FALSE(agent.hasPath());
  // The agent may stop within its stopping distance of 0.2, so it ends near z = 1 - 0.2 = 0.8.
  EXPECT_NEAR(fish.transform().position().z, 0.8f, 0.05f);
}

struct BadAgentValue {
  const char* json;
  const char* message;
};
void PrintTo(const BadAgentValue& c, std::ostream* os) {
  *os << c.message;
}

// NavigationTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NavigationSceneErrors : public NavigationTest, public ::testing::WithParamInterface<BadAgentValue> {};

TEST_P(NavigationSceneErrors, NameTheProblem) {
  try {
    engine.OpenSceneText(GetParam().json, "bad.json");
    FAIL() << "loaded";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    // An error from a component or from the mesh build must also name the scene file it came from.
    EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
  }
}

// The first two cases are rejected for a single component value. In the last the values are
// acceptable in themselves, but the box is too small to leave any walkable area, so the message
// comes from building the mesh.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationSceneErrors,
    ::testing::Values(BadAgentValue{R"({"name": "s", "objects": [{"name": "F", "components": [
                          {"type": "NavAgent", "radius": 0}]}]})",
                                    "radius must be positive"},
                      BadAgentValue{R"({"name": "s", "objects": [{"name": "F", "components": [
                          {"type": "NavAgent", "speed": -1}]}]})",
                                    "speed must not be negative"},
                      BadAgentValue{R"({"name": "s", "objects": [{"name": "F", "components": [
                          {"type": "NavMeshSurface", "size": [0.1, 0.1, 0.1]}]}]})",
                                    "no walkable polygon"}));

}  // namespace
}  // namespace finlines
