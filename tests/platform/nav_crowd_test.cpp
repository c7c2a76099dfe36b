/*
 * Steps a crowd of agents over small navigation meshes built from boxes and checks where they go,
 * when their paths end and what calls are refused. Update moves the simulation and HasPath tells
 * when an agent has finished, so most tests set a destination, run until the path is gone and then
 * measure the distance left. Distances are taken over the ground, and time advances in fixed steps
 * of 1/60 s. NavCrowdProbe reads the velocities, parameters and counts that the crowd keeps to
 * itself.
 */
#include "platform/nav_crowd.h"

#include <DetourCrowd.h>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace finlines {

// What these tests read of a crowd and the engine itself never needs.
class NavCrowdProbe {
 public:
  // The crowd's id is not Detour's index; the record that Live finds holds the index.
  static glm::vec3 Velocity(const NavCrowd& crowd, int id) {
    const float* v = crowd.crowd_->getAgent(crowd.Live(id).index)->vel;
    return {v[0], v[1], v[2]};
  }
  static const NavAgentParams& Params(const NavCrowd& crowd, int id) { return crowd.Live(id).params; }
  static int AgentCount(const NavCrowd& crowd) { return crowd.agentCount_; }
  static int Capacity(const NavCrowd& crowd) { return crowd.capacity_; }
  // Drops the path as the crowd does when an agent arrives.
  static void ResetPath(NavCrowd& crowd, int id) { crowd.Stop(crowd.Live(id)); }
};

namespace {

constexpr float kFloorTop = -0.553f;
constexpr float kStep = 1.0f / 60.0f;

// Each pair is a box's centre and full size. Only the tops go in, all into one triangle list, so
// boxes that touch can form one floor and boxes apart make islands.
NavMesh BuildBoxes(std::initializer_list<std::pair<glm::vec3, glm::vec3>> boxes) {
  std::vector<glm::vec3> verts;
  std::vector<int> tris;
  for (const auto& [centre, size] : boxes) AppendBoxTop(centre, size, verts, tris);
  return NavMesh::Build(verts, tris, NavSettings{});
}

// Leaves height out, since the mesh surface may lie slightly off the floor's exact height.
float Flat(glm::vec3 a, glm::vec3 b) {
  return glm::length(glm::vec2(a.x - b.x, a.z - b.z));
}

// An unturned agent faces +Z.
glm::vec3 Forward(const glm::quat& q) {
  return q * glm::vec3(0.0f, 0.0f, 1.0f);
}

glm::vec3 Floor(float x, float z) {
  return {x, kFloorTop, z};
}

class NavCrowdTest : public ::testing::Test {
 protected:
  // Steps until done() or the time runs out; answers the simulated seconds.
  float RunUntil(const std::function<bool()>& done, float maxSeconds) {
    // Rounds to whole steps: 0.5 s is 30. done() is asked before each step, so a condition that
    // already holds costs no time. Running out of time is no failure here; callers must check the
    // condition again.
    const int steps = static_cast<int>(std::lround(maxSeconds / kStep));
    int step = 0;
    for (; step < steps && !done(); ++step) crowd_.Update(kStep);
    return static_cast<float>(step) * kStep;
  }

  void Run(float seconds) {
    RunUntil([] { return false; }, seconds);
  }

  int Add(glm::vec3 pos, const NavAgentParams& params = {}) {
    const int id = crowd_.AddAgent(pos, params);
    EXPECT_NE(id, NavCrowd::kNoAgent);
    return id;
  }

  // The box's centre lies half its height below kFloorTop, so its top is at that height; the floor
  // spans x from -1.5 to 1.5 and z from -4.15 to 4.15. The mesh is declared first because the
  // crowd is built from it, and so it is also destroyed last.
  NavMesh mesh_ = BuildBoxes({{{0.0f, kFloorTop - 0.05f, 0.0f}, {3.0f, 0.1f, 8.3f}}});
  NavCrowd crowd_{mesh_};
};

TEST_F(NavCrowdTest, AgentStartsOnTheMeshAtRest) {
  // Starts 0.4 above the floor and must be put down on it without moving sideways.
  const int id = Add({0.3f, kFloorTop + 0.4f, 1.0f});
  EXPECT_NEAR(crowd_.Position(id).y, kFloorTop, 0.03f);
  EXPECT_NEAR(Flat(crowd_.Position(id), Floor(0.3f, 1.0f)), 0.0f, 1e-4f);
  EXPECT_FALSE(crowd_.HasPath(id));
  Run(1.0f);
  EXPECT_NEAR(Flat(crowd_.Position(id), Floor(0.3f, 1.0f)), 0.0f, 1e-4f);
  EXPECT_EQ(NavCrowdProbe::Velocity(crowd_, id), glm::vec3(0.0f));
}

TEST_F(NavCrowdTest, AgentReachesItsDestinationThenHasNoPathAndStops) {
  const int id = Add(Floor(-1.0f, -3.0f));
  const glm::vec3 target = Floor(1.0f, 3.0f);
  ASSERT_TRUE(crowd_.SetDestination(id, target));
  EXPECT_TRUE(crowd_.HasPath(id));

  Run(3.0f);
  EXPECT_TRUE(crowd_.HasPath(id)) << "still on its way";
  EXPECT_GT(glm::length(NavCrowdProbe::Velocity(crowd_, id)), 0.5f);

  RunUntil([&] { return !crowd_.HasPath(id); }, 10.0f);
  ASSERT_FALSE(crowd_.HasPath(id));
  EXPECT_LT(Flat(crowd_.Position(id), target), 0.03f);

  // Time to brake: the path ends while the agent may still be moving. After that, velocity and
  // position must hold exactly, not merely nearly.
  Run(0.5f);
  const glm::vec3 rest = crowd_.Position(id);
  Run(1.0f);
  EXPECT_EQ(NavCrowdProbe::Velocity(crowd_, id), glm::vec3(0.0f));
  EXPECT_EQ(crowd_.Position(id), rest);
  EXPECT_LT(Flat(rest, target), 0.05f);
}

TEST_F(NavCrowdTest, StoppingDistanceEndsThePathEarly) {
  NavAgentParams params;
  params.stoppingDistance = 0.5f;
  const int id = Add(Floor(0.0f, -3.0f), params);
  const glm::vec3 target = Floor(0.0f, 1.0f);
  ASSERT_TRUE(crowd_.SetDestination(id, target));
  RunUntil([&] { return !crowd_.HasPath(id); }, 10.0f);
  ASSERT_FALSE(crowd_.HasPath(id));
  EXPECT_LE(Flat(crowd_.Position(id), target), 0.5f);
  // The lower bound shows that the path ended on entering the 0.5 circle, not somewhere deeper
  // inside it.
  EXPECT_GT(Flat(crowd_.Position(id), target), 0.45f);
  Run(1.0f);
  EXPECT_GT(Flat(crowd_.Position(id), target), 0.35f) << "brakes, does not creep on";
}

TEST_F(NavCrowdTest, DestinationOnItsOwnSpotEndsAtTheFirstUpdate) {
  const int id = Add(Floor(0.5f, 0.5f));
  // SetDestination does not look for arrival itself, so there is a path until the first Update
  // finds the agent already there.
  ASSERT_TRUE(crowd_.SetDestination(id, crowd_.Position(id)));
  EXPECT_TRUE(crowd_.HasPath(id));
  crowd_.Update(kStep);
  EXPECT_FALSE(crowd_.HasPath(id));
}

struct OffMeshTarget {
  const char* name;
  glm::vec3 target;
};
void PrintTo(const OffMeshTarget& c, std::ostream* os) {
  *os << c.name;
}

class NavCrowdOffMesh : public NavCrowdTest, public ::testing::WithParamInterface<OffMeshTarget> {};

TEST_P(NavCrowdOffMesh, IsRefusedAndLeavesTheAgentAsItWas) {
  const int idle = Add(Floor(0.0f, 0.0f));
  EXPECT_FALSE(crowd_.SetDestination(idle, GetParam().target));
  EXPECT_FALSE(crowd_.HasPath(idle));

  // The way from z = -3 to 3 leads through the idle agent's place, which is why that one is
  // allowed to be pushed up to 0.2 aside.
  const int walking = Add(Floor(0.0f, -3.0f));
  ASSERT_TRUE(crowd_.SetDestination(walking, Floor(0.0f, 3.0f)));
  EXPECT_FALSE(crowd_.SetDestination(walking, GetParam().target));
  EXPECT_TRUE(crowd_.HasPath(walking));

  RunUntil([&] { return !crowd_.HasPath(walking); }, 12.0f);
  EXPECT_LT(Flat(crowd_.Position(walking), Floor(0.0f, 3.0f)), 0.05f) << "kept its old target";
  EXPECT_LT(Flat(crowd_.Position(idle), Floor(0.0f, 0.0f)), 0.2f) << "only nudged aside";
}

// The targets lie 2 above the floor, 2.5 beyond its side edge at x = 1.5, and 1.85 beyond its end
// at z = 4.15.
INSTANTIATE_TEST_SUITE_P(Cases, NavCrowdOffMesh,
                         ::testing::Values(OffMeshTarget{"AboveTheTank",
                                                         Floor(0.0f, 0.0f) + glm::vec3(0, 2, 0)},
                                           OffMeshTarget{"BesideTheTank", Floor(4.0f, 0.0f)},
                                           OffMeshTarget{"BeyondTheEnd", Floor(0.0f, 6.0f)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavCrowdTest, AgentFarFromTheMeshIsNotAdded) {
  // 1.5 above the floor is too far to be put down on it, while the 0.4 of the first test is not.
  EXPECT_EQ(crowd_.AddAgent(Floor(0.0f, 0.0f) + glm::vec3(0, 1.5f, 0), {}), NavCrowd::kNoAgent);
  EXPECT_EQ(NavCrowdProbe::AgentCount(crowd_), 0);
}

TEST_F(NavCrowdTest, UnreachableTargetEndsAtTheClosestReachablePoint) {
  // Two tops at height 0.1, covering z from -3 to -1 and from 1 to 3, with a gap of 2 between
  // them.
  NavMesh islands =
      BuildBoxes({{{0.0f, 0.0f, -2.0f}, {2.0f, 0.2f, 2.0f}}, {{0.0f, 0.0f, 2.0f}, {2.0f, 0.2f, 2.0f}}});
  NavCrowd crowd(islands);
  const int id = crowd.AddAgent({0.0f, 0.1f, -2.5f}, {});
  ASSERT_NE(id, NavCrowd::kNoAgent);
  // Accepted, because the target itself is on the mesh; that no way leads there shows only in
  // where the path ends.
  ASSERT_TRUE(crowd.SetDestination(id, {0.0f, 0.1f, 2.0f}));
  for (int i = 0; i < 600 && crowd.HasPath(id); ++i) crowd.Update(kStep);
  EXPECT_FALSE(crowd.HasPath(id));
  EXPECT_GT(crowd.Position(id).z, -1.3f) << "walked to the near edge";
  EXPECT_LT(crowd.Position(id).z, -1.0f);
}

// Ends it cannot quite reach must still end the path, or a wanderer waiting
// for "no path" would wait for ever.
struct HardEnd {
  const char* name;
  glm::vec3 target;
  bool occupied;
};
void PrintTo(const HardEnd& c, std::ostream* os) {
  *os << c.name;
}

class NavCrowdHardEnd : public NavCrowdTest, public ::testing::WithParamInterface<HardEnd> {};

TEST_P(NavCrowdHardEnd, PathEndsCloseToIt) {
  // The occupant has no destination and stands on the target, so the walker cannot take the exact
  // spot.
  if (GetParam().occupied) Add(GetParam().target);
  const int id = Add(Floor(0.0f, -2.0f));
  ASSERT_TRUE(crowd_.SetDestination(id, GetParam().target));
  // The limit is twice the 5 s allowed below, so a slow arrival and a path that never ends fail in
  // different checks.
  const float took = RunUntil([&] { return !crowd_.HasPath(id); }, 10.0f);
  EXPECT_FALSE(crowd_.HasPath(id));
  EXPECT_LT(took, 5.0f);
  EXPECT_LT(Flat(crowd_.Position(id), GetParam().target), 0.25f);
}

// The first two targets are 0.1 inside the side edge, and the corner is also 0.15 from the end of
// the floor.
INSTANTIATE_TEST_SUITE_P(Cases, NavCrowdHardEnd,
                         ::testing::Values(HardEnd{"OnTheSideEdge", Floor(1.4f, -1.0f), false},
                                           HardEnd{"InTheCorner", Floor(1.4f, -4.0f), false},
                                           HardEnd{"TakenByAnotherAgent", Floor(0.0f, 0.0f), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavCrowdTest, SeveralAgentsAllArriveWithoutOverlapping) {
  std::vector<int> ids;
  std::vector<glm::vec3> targets;
  for (int i = 0; i < 8; ++i) {
    // Starts run from -1.05 to 1.05 in steps of 0.3, and each agent's target has the opposite
    // sign: the first goes from -1.05 to 1.05.
    const float x = -1.05f + 0.3f * static_cast<float>(i);
    ids.push_back(Add(Floor(x, -3.5f)));
    // Mirrored targets make the paths cross in the middle.
    targets.push_back(Floor(-x, 3.5f));
    ASSERT_TRUE(crowd_.SetDestination(ids.back(), targets.back()));
  }
  const auto anyMoving = [&] {
    for (int id : ids)
      if (crowd_.HasPath(id)) return true;
    return false;
  };
  RunUntil([&] { return !anyMoving(); }, 30.0f);
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_FALSE(crowd_.HasPath(ids[i])) << "agent " << i;
    EXPECT_LT(Flat(crowd_.Position(ids[i]), targets[i]), 0.05f) << "agent " << i;
    // j < i visits each pair once and keeps an agent from being compared with itself.
    for (size_t j = 0; j < i; ++j) EXPECT_GT(Flat(crowd_.Position(ids[i]), crowd_.Position(ids[j])), 0.15f);
  }
}

// A wandering throng (coarse avoidance) on a floor of several polygons, each agent sent somewhere new
// whenever its path ends: agents jostled out of the polygon they walk in, or into the one beside it,
// must keep their paths to the very ends.
TEST(NavCrowdThrong, WanderersJostledAcrossPolygonsKeepTheirPaths) {
  // A floor round a hole, so that it takes several polygons.
  const NavMesh mesh = BuildBoxes({{{0.0f, kFloorTop - 0.05f, -2.9f}, {3.0f, 0.1f, 2.2f}},
                                   {{0.0f, kFloorTop - 0.05f, 2.9f}, {3.0f, 0.1f, 2.2f}},
                                   {{-1.1f, kFloorTop - 0.05f, 0.0f}, {0.8f, 0.1f, 3.6f}},
                                   {{1.1f, kFloorTop - 0.05f, 0.0f}, {0.8f, 0.1f, 3.6f}}});
  NavCrowd crowd(mesh);
  // A small generator with a fixed seed, so each run sends the agents to the same places. Unsigned
  // overflow wraps, as the sequence needs.
  uint32_t seed = 1;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits over 2^24 give a value from 0 up to but not including 1, which a float
    // holds exactly.
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  const auto somewhere = [&] {
    // x is drawn in a statement of its own, because the order in which call arguments are
    // evaluated is not fixed and would change the sequence. A point can fall in the hole, x from
    // -0.7 to 0.7 and z from -1.8 to 1.8; NearestPoint then moves it onto the floor.
    const float x = -1.4f + 2.8f * next();
    return *mesh.NearestPoint(Floor(x, -3.9f + 7.8f * next()), 1.0f);
  };
  std::vector<int> ids;
  std::vector<glm::vec3> targets;
  for (int i = 0; i < 150; ++i) {
    ids.push_back(crowd.AddAgent(somewhere(), {}));
    targets.push_back(somewhere());
    ASSERT_TRUE(crowd.SetDestination(ids.back(), targets.back()));
  }
  int arrivals = 0;
  for (int step = 0; step < 60 * 20; ++step) {
    crowd.Update(kStep);
    for (size_t i = 0; i < ids.size(); ++i) {
      if (crowd.HasPath(ids[i])) continue;
      ++arrivals;
      // Wider than in the quiet tests, since in a crowd of 150 others may stand at the target. A
      // path dropped on the way would leave the agent farther off than this.
      ASSERT_LT(Flat(crowd.Position(ids[i]), targets[i]), 0.35f) << "agent " << i << " stopped short";
      targets[i] = somewhere();
      ASSERT_TRUE(crowd.SetDestination(ids[i], targets[i]));
    }
  }
  // Without this the loop would also pass if hardly anyone ever arrived.
  EXPECT_GT(arrivals, 200);
}

TEST_F(NavCrowdTest, HeadOnAgentsPassEachOther) {
  const int a = Add(Floor(0.0f, -2.0f));
  const int b = Add(Floor(0.0f, 2.0f));
  ASSERT_TRUE(crowd_.SetDestination(a, Floor(0.0f, 2.0f)));
  ASSERT_TRUE(crowd_.SetDestination(b, Floor(0.0f, -2.0f)));
  float closest = 10.0f;
  RunUntil(
      [&] {
        // The condition doubles as the measurement: it is asked before each step, so it sees the
        // distance all along the way. The starting value of 10 is above the first distance of 4.
        closest = std::min(closest, Flat(crowd_.Position(a), crowd_.Position(b)));
        return !crowd_.HasPath(a) && !crowd_.HasPath(b);
      },
      20.0f);
  EXPECT_FALSE(crowd_.HasPath(a));
  EXPECT_FALSE(crowd_.HasPath(b));
  EXPECT_GT(closest, 0.15f);
}

struct Motion {
  float speed;
  float acceleration;
  float expectedSpeedAfterHalfSecond;
};
void PrintTo(const Motion& c, std::ostream* os) {
  *os << "speed " << c.speed << ", acceleration " << c.acceleration;
}

class NavCrowdMotion : public NavCrowdTest, public ::testing::WithParamInterface<Motion> {};

// The expected speed is the smaller of the top speed and acceleration * 0.5 s. With speed 2 and
// acceleration 1 that is 0.5, still speeding up; with speed 1 and acceleration 8 it is 1, the
// limit. The target is 7 away, so no braking has begun.
TEST_P(NavCrowdMotion, SpeedIsLimitedByTopSpeedAndAcceleration) {
  NavAgentParams params;
  params.speed = GetParam().speed;
  params.acceleration = GetParam().acceleration;
  const int id = Add(Floor(0.0f, -3.5f), params);
  ASSERT_TRUE(crowd_.SetDestination(id, Floor(0.0f, 3.5f)));
  Run(0.5f);
  EXPECT_NEAR(glm::length(NavCrowdProbe::Velocity(crowd_, id)), GetParam().expectedSpeedAfterHalfSecond,
              0.05f);
}

INSTANTIATE_TEST_SUITE_P(Cases, NavCrowdMotion,
                         ::testing::Values(Motion{1.0f, 8.0f, 1.0f}, Motion{2.0f, 8.0f, 2.0f},
                                           Motion{2.0f, 1.0f, 0.5f}, Motion{0.5f, 100.0f, 0.5f}));

TEST_F(NavCrowdTest, FacingTurnsTowardsTheMotionAtTheAngularSpeed) {
  NavAgentParams params;
  params.angularSpeed = 90.0f;
  // High enough that the agent moves along +X almost at once, so the turn has a direction to
  // follow from the start.
  params.acceleration = 100.0f;
  const int id = Add(Floor(-1.0f, 0.0f), params);
  EXPECT_NEAR(glm::distance(Forward(crowd_.Facing(id)), glm::vec3(0, 0, 1)), 0.0f, 1e-5f);
  ASSERT_TRUE(crowd_.SetDestination(id, Floor(1.2f, 0.0f)));  // straight along +X

  Run(0.5f);  // 45 degrees of turning
  const glm::vec3 halfway = Forward(crowd_.Facing(id));
  // atan2(x, z) measures the heading from +Z towards +X; 90 degrees a second for 0.5 s gives 45.
  EXPECT_NEAR(std::atan2(halfway.x, halfway.z), glm::radians(45.0f), glm::radians(2.0f));

  // 1.5 s would allow 135 degrees, but the turn must end at the 90 the motion asks for.
  Run(1.0f);
  EXPECT_NEAR(glm::distance(Forward(crowd_.Facing(id)), glm::vec3(1, 0, 0)), 0.0f, 1e-3f);
}

TEST_F(NavCrowdTest, SetFacingKeepsOnlyTheHeading) {
  const int id = Add(Floor(0.0f, 0.0f));
  // The right-hand factor acts first: the 30 degree pitch tips +Z down, then the turn of -90 about
  // Y brings it round to (-0.87, -0.5, 0). With the tilt dropped, the heading is (-1, 0, 0).
  const glm::quat tilted = glm::angleAxis(glm::radians(-90.0f), glm::vec3(0, 1, 0)) *
                           glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0));
  crowd_.SetFacing(id, tilted);
  EXPECT_NEAR(glm::distance(Forward(crowd_.Facing(id)), glm::vec3(-1, 0, 0)), 0.0f, 1e-5f);
}

TEST_F(NavCrowdTest, TeleportPutsTheAgentOnTheMeshAtRest) {
  const int id = Add(Floor(0.0f, -3.0f));
  ASSERT_TRUE(crowd_.SetDestination(id, Floor(0.0f, 3.0f)));
  Run(1.0f);
  ASSERT_TRUE(crowd_.Teleport(id, Floor(0.5f, 2.0f) + glm::vec3(0, 0.3f, 0)));
  EXPECT_FALSE(crowd_.HasPath(id));
  EXPECT_LT(Flat(crowd_.Position(id), Floor(0.5f, 2.0f)), 1e-4f);
  EXPECT_NEAR(crowd_.Position(id).y, kFloorTop, 0.03f);
  EXPECT_EQ(NavCrowdProbe::Velocity(crowd_, id), glm::vec3(0.0f));
  // A destination or velocity left over from before the teleport would carry the agent off during
  // this second.
  Run(1.0f);
  EXPECT_LT(Flat(crowd_.Position(id), Floor(0.5f, 2.0f)), 1e-4f);

  // A refused teleport leaves the agent where it was, and it can still be sent on its way.
  EXPECT_FALSE(crowd_.Teleport(id, Floor(6.0f, 0.0f)));
  EXPECT_LT(Flat(crowd_.Position(id), Floor(0.5f, 2.0f)), 1e-4f);
  ASSERT_TRUE(crowd_.SetDestination(id, Floor(0.5f, 0.0f)));
  RunUntil([&] { return !crowd_.HasPath(id); }, 10.0f);
  EXPECT_LT(Flat(crowd_.Position(id), Floor(0.5f, 0.0f)), 0.05f);
}

TEST_F(NavCrowdTest, ResetPathStopsTheAgent) {
  const int id = Add(Floor(0.0f, -3.0f));
  ASSERT_TRUE(crowd_.SetDestination(id, Floor(0.0f, 3.0f)));
  Run(1.0f);
  NavCrowdProbe::ResetPath(crowd_, id);
  EXPECT_FALSE(crowd_.HasPath(id));
  Run(0.5f);
  EXPECT_EQ(NavCrowdProbe::Velocity(crowd_, id), glm::vec3(0.0f));
  // It set out from -3 towards 3, so it was halted early on and not by arriving.
  EXPECT_LT(crowd_.Position(id).z, -1.5f);
}

TEST_F(NavCrowdTest, NewParamsTakeEffectOnTheWay) {
  const int id = Add(Floor(0.0f, -3.5f));
  ASSERT_TRUE(crowd_.SetDestination(id, Floor(0.0f, 3.5f)));
  Run(0.5f);
  // A copy, so the agent's own parameters change only through SetParams.
  NavAgentParams faster = NavCrowdProbe::Params(crowd_, id);
  faster.speed = 2.0f;
  faster.radius = 0.3f;  // beyond the crowd's first radius
  crowd_.SetParams(id, faster);
  EXPECT_EQ(NavCrowdProbe::Params(crowd_, id).speed, 2.0f);
  EXPECT_TRUE(crowd_.HasPath(id));
  Run(0.5f);
  EXPECT_NEAR(glm::length(NavCrowdProbe::Velocity(crowd_, id)), 2.0f, 0.05f);
  RunUntil([&] { return !crowd_.HasPath(id); }, 10.0f);
  EXPECT_LT(Flat(crowd_.Position(id), Floor(0.0f, 3.5f)), 0.1f);
}

TEST_F(NavCrowdTest, BadParamsAreRefused) {
  NavAgentParams params;
  params.radius = 0.0f;
  EXPECT_THROW(crowd_.AddAgent(Floor(0, 0), params), std::invalid_argument);
  // Back to the defaults, so that the negative speed is the only thing wrong in the second call.
  params = {};
  params.speed = -1.0f;
  EXPECT_THROW(crowd_.AddAgent(Floor(0, 0), params), std::invalid_argument);
}

TEST_F(NavCrowdTest, RemovedAndUnknownIdsThrow) {
  const int id = Add(Floor(0.0f, 0.0f));
  crowd_.RemoveAgent(id);
  EXPECT_EQ(NavCrowdProbe::AgentCount(crowd_), 0);
  EXPECT_THROW(crowd_.Position(id), std::out_of_range);
  EXPECT_THROW(crowd_.HasPath(id), std::out_of_range);
  EXPECT_THROW(crowd_.SetDestination(id, Floor(0, 1)), std::out_of_range);
  // Removing twice throws as well, as do ids that were never given out, below zero or too high.
  EXPECT_THROW(crowd_.RemoveAgent(id), std::out_of_range);
  EXPECT_THROW(crowd_.Position(-1), std::out_of_range);
  EXPECT_THROW(crowd_.Position(99), std::out_of_range);
}

TEST_F(NavCrowdTest, RemovedAgentLeavesOthersMoving) {
  const int gone = Add(Floor(-1.0f, -3.0f));
  const int stays = Add(Floor(1.0f, -3.0f));
  ASSERT_TRUE(crowd_.SetDestination(gone, Floor(-1.0f, 3.0f)));
  ASSERT_TRUE(crowd_.SetDestination(stays, Floor(1.0f, 3.0f)));
  Run(0.5f);
  crowd_.RemoveAgent(gone);
  // Takes the id of an agent removed in mid-walk and must not inherit its path.
  const int reused = Add(Floor(0.0f, 0.0f));
  EXPECT_EQ(reused, gone) << "ids are reused";
  EXPECT_FALSE(crowd_.HasPath(reused));
  RunUntil([&] { return !crowd_.HasPath(stays); }, 10.0f);
  EXPECT_LT(Flat(crowd_.Position(stays), Floor(1.0f, 3.0f)), 0.05f);
}

TEST_F(NavCrowdTest, GrowsPastTwoThousandAgentsKeepingTheirState) {
  const int walker = Add(Floor(0.0f, -3.9f));
  ASSERT_TRUE(crowd_.SetDestination(walker, Floor(0.0f, 3.5f)));
  Run(0.5f);
  const glm::vec3 before = crowd_.Position(walker);
  const glm::vec3 velocity = NavCrowdProbe::Velocity(crowd_, walker);

  std::vector<int> ids;
  for (int i = 0; i < 2000; ++i) {
    // A grid of 40 columns and 50 rows; i / 40 is a whole-number division that gives the row.
    const float x = -1.3f + 0.065f * static_cast<float>(i % 40);
    const float z = -3.0f + 0.12f * static_cast<float>(i / 40);
    ids.push_back(Add(Floor(x, z)));
  }
  EXPECT_EQ(NavCrowdProbe::AgentCount(crowd_), 2001);
  EXPECT_GE(NavCrowdProbe::Capacity(crowd_), 2001);
  // No Update has run since the values were read, so growing must carry the walker's state over
  // exactly.
  EXPECT_EQ(crowd_.Position(walker), before);
  EXPECT_EQ(NavCrowdProbe::Velocity(crowd_, walker), velocity);
  EXPECT_TRUE(crowd_.HasPath(walker));
  // Agent 1234 is in column 34, row 30, as 30 * 40 + 34 = 1234: x = 0.91, z = 0.6.
  EXPECT_LT(Flat(crowd_.Position(ids[1234]), Floor(-1.3f + 0.065f * 34, -3.0f + 0.12f * 30)), 1e-4f);

  // Clears the floor, so the walker can reach its target in the time given.
  for (int id : ids) crowd_.RemoveAgent(id);
  RunUntil([&] { return !crowd_.HasPath(walker); }, 12.0f);
  EXPECT_LT(Flat(crowd_.Position(walker), Floor(0.0f, 3.5f)), 0.05f);
}

TEST(NavCrowdDeterminism, SameCallsGiveTheSameMotion) {
  // Each run builds its own mesh and crowd, so nothing carries over from one to the other.
  const auto run = [] {
    const NavMesh mesh = BuildBoxes({{{0.0f, -0.6f, 0.0f}, {3.0f, 0.1f, 8.3f}}});
    NavCrowd crowd(mesh);
    std::vector<int> ids;
    for (int i = 0; i < 30; ++i) {
      const float f = static_cast<float>(i);
      ids.push_back(crowd.AddAgent({-1.2f + 0.08f * f, -0.55f, -3.8f + 0.25f * f}, {}));
      crowd.SetDestination(ids.back(), {1.2f - 0.08f * f, -0.55f, 3.8f - 0.25f * f});
    }
    std::vector<glm::vec3> trace;
    for (int step = 0; step < 300; ++step) {
      crowd.Update(kStep);
      // Samples steps 0, 50 and so on up to 250: six rounds of 30 positions, compared for exact
      // equality.
      if (step % 50 == 0)
        for (int id : ids) trace.push_back(crowd.Position(id));
    }
    return trace;
  };
  EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace finlines
