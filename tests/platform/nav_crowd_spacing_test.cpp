/*
 * Checks the step that pushes overlapping agents apart and the grid it uses to find neighbours.
 * Pairs of agents are pushed once and compared with where they began; a crowded random field
 * compares the grid's neighbour lists with a plain search over every pair; a packed row is pushed
 * many times to see it spread. Distances are measured on the floor plane, and height only decides
 * whether two agents share a floor.
 */
#include "platform/nav_crowd_spacing.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <utility>

namespace finlines {
namespace {

// Height comes last because only the case with two floors sets it.
SpacedAgent At(float x, float z, float y = 0.0f) {
  SpacedAgent a;
  a.position = {x, y, z};
  a.heading = {0.0f, 1.0f};
  return a;
}

float Flat(const SpacedAgent& a, const SpacedAgent& b) {
  return glm::length(glm::vec2(a.position.x - b.position.x, a.position.z - b.position.z));
}

struct PairCase {
  std::string name;
  SpacedAgent a;
  SpacedAgent b;
  bool part;  // whether they should end farther apart
};

void PrintTo(const PairCase& c, std::ostream* os) {
  *os << c.name;
}

class CrowdSpacingPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(CrowdSpacingPair, OnlyOverlappingAgentsOnOneFloorPart) {
  const PairCase& c = GetParam();
  std::vector<SpacedAgent> agents{c.a, c.b};
  CrowdSpacing spacing;
  spacing.PushApart(agents);
  if (!c.part) {
    // Compared exactly: agents that do not overlap must not move at all.
    EXPECT_EQ(agents[0].position, c.a.position);
    EXPECT_EQ(agents[1].position, c.b.position);
    return;
  }
  // For two agents on one spot the starting distance is 0, so a direction has to be found for them
  // before they can part.
  EXPECT_GT(Flat(agents[0], agents[1]), Flat(c.a, c.b) + 0.005f);
  // Each moves by the same amount the opposite way, and neither leaves its floor.
  const glm::vec3 movedA = agents[0].position - c.a.position;
  const glm::vec3 movedB = agents[1].position - c.b.position;
  EXPECT_NEAR(movedA.x, -movedB.x, 1e-4f);
  EXPECT_NEAR(movedA.z, -movedB.z, 1e-4f);
  EXPECT_EQ(movedA.y, 0.0f);
  EXPECT_LE(Flat(agents[0], agents[1]), c.a.radius + c.b.radius + 1e-5f) << "pushed past touching";
}

// The border case puts x at -0.01 and 0.01, on either side of zero, so the pair can fall into
// different cells. The agents on two floors are only 0.05 apart seen from above but 0.31 in
// height, so they must be left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrowdSpacingPair,
    ::testing::Values(PairCase{"Overlapping", At(0.0f, 0.0f), At(0.12f, 0.05f), true},
                      PairCase{"AcrossACellBorder", At(-0.01f, 0.0f), At(0.01f, 0.0f), true},
                      PairCase{"FarFromTheOrigin", At(-512.31f, 97.0f), At(-512.2f, 97.05f), true},
                      PairCase{"OnTheSameSpot", At(0.3f, 0.3f), At(0.3f, 0.3f), true},
                      PairCase{"JustApart", At(0.0f, 0.0f), At(0.201f, 0.0f), false},
                      PairCase{"OnAnotherFloor", At(0.0f, 0.0f), At(0.05f, 0.0f, 0.31f), false}),
    [](const auto& info) { return info.param.name; });

// The grid must find what a search of every pair finds: the nearest within range, at most six.
TEST(CrowdSpacing, FindsTheSameNeighboursAsAFullSearch) {
  // A fixed seed keeps the field the same from run to run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
  std::vector<SpacedAgent> agents;
  for (int i = 0; i < 400; ++i) {
    SpacedAgent a = At(coordinate(random), coordinate(random));
    // Mixed ranges make the relation one-sided: at 0.25 apart, an agent with range 0.3 lists one
    // with range 0.2 but is not listed by it.
    a.range = i % 3 == 0 ? 0.3f : 0.2f;
    agents.push_back(a);
  }
  // A pair far off stretches the grid past a cell per agent, so the cells must widen.
  agents.push_back(At(4000.0f, -7000.0f));
  agents.push_back(At(4000.1f, -7000.0f));
  // PushApart moves the agents in place, while the neighbour lists are checked against the
  // positions they started from.
  const std::vector<SpacedAgent> before = agents;
  CrowdSpacing spacing;
  spacing.PushApart(agents);

  int full = 0;
  for (int i = 0; i < static_cast<int>(before.size()); ++i) {
    std::vector<std::pair<float, int>> within;
    for (int j = 0; j < static_cast<int>(before.size()); ++j) {
      const float d = Flat(before[static_cast<size_t>(i)], before[static_cast<size_t>(j)]);
      if (j != i && d <= before[static_cast<size_t>(i)].range) within.push_back({d, j});
    }
    // Sorts by distance and then by index, so agents at equal distance have a fixed order.
    std::sort(within.begin(), within.end());
    // Taking the smaller size matters: a plain resize to the limit would pad short lists with
    // made-up entries.
    within.resize(std::min<size_t>(within.size(), CrowdSpacing::kMaxNeighbours));
    std::vector<int> expected;
    for (const auto& [d, j] : within) expected.push_back(j);
    EXPECT_EQ(spacing.NeighboursOf(i), expected) << "agent " << i;
    if (expected.size() == CrowdSpacing::kMaxNeighbours) ++full;
  }
  EXPECT_GT(full, 50) << "the field should crowd some agents past the limit";
}

// Four rounds bring a packed row much nearer to touching and never push anyone off the row.
TEST(CrowdSpacing, AnOverlappingRowSpreadsOut) {
  std::vector<SpacedAgent> agents;
  for (int i = 0; i < 10; ++i) agents.push_back(At(0.1f * static_cast<float>(i), 0.0f));
  CrowdSpacing spacing;
  for (int frame = 0; frame < 30; ++frame) spacing.PushApart(agents);
  for (size_t i = 1; i < agents.size(); ++i) {
    // The gaps start at 0.1, so each has to come close to double.
    EXPECT_GT(Flat(agents[i], agents[i - 1]), 0.19f) << "agent " << i;
    // Exactly zero, since pushes between agents on one line have no sideways part.
    EXPECT_EQ(agents[i].position.z, 0.0f);
  }
}

}  // namespace
}  // namespace finlines
