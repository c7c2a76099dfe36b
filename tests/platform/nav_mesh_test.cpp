/*
 * Checks building a navigation mesh from triangles and the nearest-point queries on it. Geometry
 * goes through AppendBoxTop or AppendWalkableQuad into vertex and index lists, or is written out
 * by hand for the failing cases, and NavMesh::Build turns those lists into a mesh or throws. The
 * tests then probe the mesh with points and search distances. The nearest-point fixture first
 * measures its own surface height and edge, and its tests place their probes relative to those
 * values.
 */
#include "platform/nav_mesh.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace finlines {
namespace {

constexpr float kFloorTop = -0.553f;

NavMesh BuildBoxes(std::initializer_list<std::pair<glm::vec3, glm::vec3>> boxes,
                   const NavSettings& settings = {}) {
  std::vector<glm::vec3> verts;
  std::vector<int> tris;
  for (const auto& [centre, size] : boxes) AppendBoxTop(centre, size, verts, tris);
  return NavMesh::Build(verts, tris, settings);
}

NavMesh TankFloor() {
  // The centre sits half the 0.1 thickness below kFloorTop, at -0.603, so the top face comes out
  // at -0.553.
  return BuildBoxes({{{0.0f, kFloorTop - 0.05f, 0.0f}, {3.0f, 0.1f, 8.3f}}});
}

TEST(NavMeshBuild, TankFloorLiesOnTheBoxTop) {
  const NavMesh mesh = TankFloor();
  EXPECT_GT(mesh.PolygonCount(), 0);
  const auto below = mesh.NearestPoint({0.4f, 0.0f, -2.0f}, 1.0f);
  ASSERT_TRUE(below);
  EXPECT_NEAR(below->x, 0.4f, 1e-4f);
  EXPECT_NEAR(below->z, -2.0f, 1e-4f);
  EXPECT_NEAR(below->y, kFloorTop, 1e-3f);
}

TEST(NavMeshBuild, QuadsAreWalkableWhicheverWayRoundTheyAreGiven) {
  const glm::vec3 around[4] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}};
  const glm::vec3 back[4] = {around[3], around[2], around[1], around[0]};
  // Both entries are pointers to arrays of four, so dereferencing passes a whole quad. The second
  // holds the same corners in reverse, which would flip the normal if the winding were taken as
  // given.
  for (const auto* corners : {&around, &back}) {
    std::vector<glm::vec3> verts;
    std::vector<int> tris;
    AppendWalkableQuad(*corners, verts, tris);
    const NavMesh mesh = NavMesh::Build(verts, tris, NavSettings{});
    EXPECT_TRUE(mesh.NearestPoint({1, 0.5f, 1}, 1.0f));
  }
}

TEST(NavMeshBuild, KeepsTheAgentRadiusFromTheEdges) {
  const NavMesh mesh = TankFloor();
  const float radius = NavSettings{}.agentRadius;
  const auto edge = mesh.NearestPoint({5.0f, kFloorTop, 0.0f}, 4.0f);
  ASSERT_TRUE(edge);
  // The floor is 3 wide, so its side is at x = 1.5 and the mesh has to end at least one agent
  // radius inside it. The next bound stops the mesh from shrinking much further: at most another
  // radius and one cell.
  EXPECT_LE(edge->x, 1.5f - radius + 1e-4f);
  EXPECT_GT(edge->x, 1.5f - 2.0f * radius - NavSettings{}.cellSize);
}

TEST(NavMeshBuild, SeparateBoxesGiveSeparateSurfaces) {
  const NavMesh mesh =
      BuildBoxes({{{-2.0f, 0.0f, 0.0f}, {1.0f, 0.2f, 1.0f}}, {{2.0f, 0.5f, 0.0f}, {1.0f, 0.2f, 1.0f}}});
  const auto left = mesh.NearestPoint({-2.0f, 1.0f, 0.0f}, 2.0f);
  const auto right = mesh.NearestPoint({2.0f, 1.0f, 0.0f}, 2.0f);
  ASSERT_TRUE(left && right);
  EXPECT_NEAR(left->y, 0.1f, 1e-3f);
  // The exact top is 0.5 + 0.1 = 0.6; one cell height of slack allows for heights being rounded to
  // cells.
  EXPECT_NEAR(right->y, 0.6f, NavSettings{}.cellHeight);
  // The boxes end at x = -1.5 and x = 1.5, so a probe midway is at least 1.5 from either and a
  // distance of 1 finds nothing.
  EXPECT_FALSE(mesh.NearestPoint({0.0f, 0.35f, 0.0f}, 1.0f));
}

struct BadGeometry {
  const char* name;
  std::vector<glm::vec3> verts;
  std::vector<int> tris;
  const char* message;
};
// GoogleTest finds this overload through the parameter's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const BadGeometry& c, std::ostream* os) {
  *os << c.name;
}

class NavMeshBuildErrors : public ::testing::TestWithParam<BadGeometry> {};

TEST_P(NavMeshBuildErrors, ThrowSayingWhy) {
  const BadGeometry& c = GetParam();
  try {
    NavMesh::Build(c.verts, c.tris, NavSettings{});
    FAIL() << "built a mesh from " << c.name;
  } catch (const std::runtime_error& e) {
    // Only a fragment of the message is compared, so the wording around it may change; the full
    // text is printed on a mismatch.
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

const glm::vec3 kA{0, 0, 0}, kB{0, 0, 2}, kC{2, 0, 2}, kD{2, 0, 0};

// The steep slope rises 2 over a run of 0.2, about 84 degrees. The floor facing down uses corners
// that would be walkable in the order 0 1 2, 0 2 3, but lists each triangle the other way round;
// raw triangles, unlike quads, keep their winding.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavMeshBuildErrors,
    ::testing::Values(
        BadGeometry{"nothing", {}, {}, "no walkable geometry"},
        BadGeometry{"a line", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2}, "has no area"},
        BadGeometry{"a partial triangle", {kA, kB, kC}, {0, 1}, "whole number of triangles"},
        BadGeometry{"an index past the vertices", {kA, kB, kC}, {0, 1, 3}, "outside the 3 vertices"},
        BadGeometry{"a negative index", {kA, kB, kC}, {0, -1, 2}, "outside the 3 vertices"},
        BadGeometry{"a steep slope", {{0, 0, 0}, {0, 0, 2}, {0.2f, 2, 1}}, {0, 1, 2}, "no walkable polygon"},
        BadGeometry{"a floor facing down", {kA, kB, kC, kD}, {0, 2, 1, 0, 3, 2}, "no walkable polygon"},
        BadGeometry{"a floor narrower than the agent",
                    {{0, 0, 0}, {0, 0, 2}, {0.15f, 0, 2}, {0.15f, 0, 0}},
                    {0, 1, 2, 0, 2, 3},
                    "no walkable polygon"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names may hold only letters, digits and underscores, so the spaces in the readable
      // names are replaced.
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(NavMeshBuild, RejectsSettingsWithoutCells) {
  NavSettings settings;
  settings.cellSize = 0.0f;
  std::vector<glm::vec3> verts;
  std::vector<int> tris;
  AppendBoxTop({0, 0, 0}, {2, 0, 2}, verts, tris);
  EXPECT_THROW(NavMesh::Build(verts, tris, settings), std::runtime_error);
}

// Cells of 1/16 keep the surface height and the probes exact in binary, so the
// boundary cases below test the comparison rather than rounding.
class NavMeshNearestPoint : public ::testing::Test {
 protected:
  static NavSettings ExactCells() {
    NavSettings s;
    s.cellSize = 0.0625f;
    s.cellHeight = 0.0625f;
    return s;
  }

  void SetUp() override {
    const auto surface = mesh_.NearestPoint({0.0f, 0.5f, 0.0f}, 1.0f);
    ASSERT_TRUE(surface);
    surfaceY_ = surface->y;
    // The box ends at x = 2, so a probe at x = 3 with reach 2 lands on the border of the walkable
    // area, which lies inside the box side.
    const auto edge = mesh_.NearestPoint({3.0f, surfaceY_, 0.0f}, 2.0f);
    ASSERT_TRUE(edge);
    edgeX_ = edge->x;
  }

  NavMesh mesh_ = BuildBoxes({{{0.0f, -0.5f, 0.0f}, {4.0f, 1.0f, 4.0f}}}, ExactCells());
  float surfaceY_ = 0.0f;
  float edgeX_ = 0.0f;
};

TEST_F(NavMeshNearestPoint, AcceptsExactlyTheDistanceAndRefusesLess) {
  const glm::vec3 above{0.25f, surfaceY_ + 1.0f, -0.5f};
  const auto at = mesh_.NearestPoint(above, 1.0f);
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, glm::vec3(0.25f, surfaceY_, -0.5f));
  EXPECT_TRUE(mesh_.NearestPoint(above, 1.0001f));
  EXPECT_FALSE(mesh_.NearestPoint(above, 0.999f));
  EXPECT_FALSE(mesh_.NearestPoint(above, 0.0f));
  EXPECT_FALSE(mesh_.NearestPoint(above, -1.0f));
}

TEST_F(NavMeshNearestPoint, PointOnTheMeshIsItsOwnNearest) {
  const glm::vec3 on{0.5f, surfaceY_, 0.75f};
  // A distance of zero still accepts a point lying exactly on the surface, so the limit is
  // inclusive here too.
  EXPECT_EQ(mesh_.NearestPoint(on, 0.0f), on);
}

// Inside the query box but outside the sphere: 0.8 beyond the edge and 0.8
// above it is 1.13 away.
TEST_F(NavMeshNearestPoint, MeasuresDiagonallyNotPerAxis) {
  const glm::vec3 corner{edgeX_ + 0.8f, surfaceY_ + 0.8f, 0.0f};
  EXPECT_FALSE(mesh_.NearestPoint(corner, 1.0f));
  const auto reached = mesh_.NearestPoint(corner, 1.2f);
  ASSERT_TRUE(reached);
  EXPECT_NEAR(reached->x, edgeX_, 1e-4f);
  EXPECT_NEAR(reached->y, surfaceY_, 1e-4f);
}

TEST_F(NavMeshNearestPoint, NearestPolygonNamesAPolygon) {
  const auto nearest = mesh_.NearestPolygon({0.0f, surfaceY_ + 0.3f, 0.0f}, 1.0f);
  ASSERT_TRUE(nearest);
  // Zero is the value that means no polygon, so a successful query must not return it.
  EXPECT_NE(nearest->polygon, 0u);
  EXPECT_FALSE(mesh_.NearestPolygon({0.0f, surfaceY_ + 3.0f, 0.0f}, 1.0f));
}

TEST(NavMeshMove, MovedMeshStillAnswers) {
  NavMesh first = TankFloor();
  NavMesh second = std::move(first);
  EXPECT_TRUE(second.NearestPoint({0.0f, kFloorTop, 0.0f}, 0.1f));
}

}  // namespace
}  // namespace finlines
