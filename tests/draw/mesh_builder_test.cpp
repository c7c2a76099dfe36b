/*
 * Builds the procedural meshes and checks their geometry by measurement rather than against stored
 * data. Three helpers do the measuring: signed volume, edges without a partner, and triangles that
 * disagree with their normals. A parameterised test applies all of them to every closed builder,
 * and the later tests cover what is particular to planes, tubes, smoothed lines, fish, sharks and
 * appending. The helpers index vertices unchecked, so the indices must be known to be valid before
 * they run.
 */
#include "draw/mesh_builder.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace finlines::render {
namespace {

// Positive for a closed mesh whose triangles wind outwards; a builder that
// flips a face or leaves a hole changes it.
float SignedVolume(const MeshData& mesh) {
  // Sums the signed volumes of the tetrahedra that each triangle forms with the origin. For a
  // closed mesh the parts outside the surface cancel, so the mesh may lie anywhere: a 1 by 2 by 3
  // box gives 6, or -6 with every face flipped.
  float volume = 0.0f;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const glm::vec3& a = mesh.vertices[mesh.indices[i]].position;
    const glm::vec3& b = mesh.vertices[mesh.indices[i + 1]].position;
    const glm::vec3& c = mesh.vertices[mesh.indices[i + 2]].position;
    volume += glm::dot(a, glm::cross(b, c)) / 6.0f;
  }
  return volume;
}

// Edges, by their end points' positions, that no other triangle runs back along: a hole, a flipped
// face or a seam whose two sides do not meet. Thin parts contribute almost no volume, so a hole in
// them would hardly change SignedVolume.
int UnmatchedEdges(const MeshData& mesh) {
  auto key = [&](std::uint32_t index) {
    // Rounds to steps of 0.0001 so that vertices duplicated for separate normals or colours count
    // as one point. Comparing indices instead would report every hard edge as a hole.
    const glm::vec3 p = glm::round(mesh.vertices[index].position * 1e4f);
    return std::array{static_cast<long>(p.x), static_cast<long>(p.y), static_cast<long>(p.z)};
  };
  std::map<std::pair<std::array<long, 3>, std::array<long, 3>>, int> along;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      const auto from = key(mesh.indices[i + k]);
      const auto to = key(mesh.indices[i + (k + 1) % 3]);
      // An edge whose ends round to the same point has no direction to match, as at a pole where a
      // triangle collapses, so it is left out.
      if (from != to) ++along[{from, to}];
    }
  }
  int unmatched = 0;
  for (const auto& [edge, count] : along) {
    const auto back = along.find({edge.second, edge.first});
    // Counts are compared, not mere presence, because several triangles may run along one edge.
    // Taking one triangle out of a tetrahedron leaves three edges without their reverse, so the
    // result is 3.
    if (back == along.end() || back->second != count) unmatched += count;
  }
  return unmatched;
}

// Fraction of triangles whose winding disagrees with their vertex normals.
float MisfacedFraction(const MeshData& mesh) {
  int bad = 0;
  int total = 0;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const Vertex& a = mesh.vertices[mesh.indices[i]];
    const Vertex& b = mesh.vertices[mesh.indices[i + 1]];
    const Vertex& c = mesh.vertices[mesh.indices[i + 2]];
    const glm::vec3 face = glm::cross(b.position - a.position, c.position - a.position);
    // The cross product's length is twice the triangle's area. A triangle this thin has no
    // dependable facing and is left out of the total too.
    if (glm::length(face) < 1e-9f) continue;
    ++total;
    if (glm::dot(face, a.normal + b.normal + c.normal) <= 0.0f) ++bad;
  }
  // A mesh with no measurable triangle scores 1, the worst value, so an empty mesh cannot pass as
  // well faced.
  return total == 0 ? 1.0f : static_cast<float>(bad) / static_cast<float>(total);
}

struct BuilderCase {
  std::string name;
  std::function<MeshData()> build;
  float expectedVolume;  // < 0: closed but not checked against a formula
};
// GoogleTest finds this overload by argument lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const BuilderCase& c, std::ostream* os) {
  *os << c.name;
}

class ClosedMeshTest : public testing::TestWithParam<BuilderCase> {};

TEST_P(ClosedMeshTest, IsWellFormedClosedAndFacesOutwards) {
  const MeshData mesh = GetParam().build();
  // These three checks are ASSERTs because they end the test at once: the helpers below would read
  // outside the vertex array if an index were out of range.
  ASSERT_FALSE(mesh.Empty());
  ASSERT_EQ(mesh.indices.size() % 3, 0u);
  for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size());
  for (const Vertex& v : mesh.vertices) EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-3f);
  // Up to 1% is allowed here, while unmatched edges must be exactly zero.
  EXPECT_LT(MisfacedFraction(mesh), 0.01f);
  EXPECT_EQ(UnmatchedEdges(mesh), 0);
  const float volume = SignedVolume(mesh);
  EXPECT_GT(volume, 0.0f);
  if (GetParam().expectedVolume > 0.0f) {
    // Flat facets cut inside a curved surface, so 3% is allowed. A 64-sided polygon inscribed in a
    // circle, for example, covers about 99.8% of its area.
    EXPECT_NEAR(volume, GetParam().expectedVolume, GetParam().expectedVolume * 0.03f);
  }
}

constexpr float kPi = glm::pi<float>();

// Volumes come from the solids' formulas: the cone is pi * 1 * 1 * 3 / 3 = pi, and the ring is 2 *
// pi * pi * 1 * 0.25 * 0.25. The box's 6 shows that its argument holds full side lengths, not half
// ones.
INSTANTIATE_TEST_SUITE_P(
    Builders, ClosedMeshTest,
    testing::Values(
        BuilderCase{"Box",
                    [] {
                      return Box({1.0f, 2.0f, 3.0f});
                    },
                    6.0f},
        BuilderCase{"Sphere", [] { return Sphere(1.0f, 48, 32); }, 4.0f / 3.0f * kPi},
        BuilderCase{"Cylinder", [] { return Cylinder(0.5f, 2.0f, 64); }, kPi * 0.25f * 2.0f},
        BuilderCase{"Cone", [] { return Cone(1.0f, 3.0f, 64); }, kPi},
        BuilderCase{"Ring", [] { return Ring(1.0f, 0.25f, 64, 24); }, 2.0f * kPi* kPi * 1.0f * 0.0625f},
        BuilderCase{"StraightTube",
                    [] {
                      // Radius 0.5 and length 2, as in the Cylinder case, so the volume must be
                      // the same even with an extra point midway along the line.
                      return Tube({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {0.5f, 64, true});
                    },
                    kPi * 0.25f * 2.0f},
        BuilderCase{"BentTube",
                    [] {
                      // Four points at 8 steps per stretch give 3 * 8 + 1 = 25 rings that bend in
                      // all three axes.
                      return Tube(SmoothPolyline({{0, 0, 0}, {1, 0, 1}, {2, 1, 1}, {3, 1, 3}}, 8), {});
                    },
                    -1.0f},
        BuilderCase{"Fish", [] { return Fish(FishLookForLevel(3)); }, -1.0f},
        BuilderCase{"LightFish",
                    [] {
                      FishLook look = FishLookForLevel(3);
                      look.detail = FishDetail::Light;
                      return Fish(look);
                    },
                    -1.0f},
        BuilderCase{"LightestFish",
                    [] {
                      FishLook look = FishLookForLevel(3);
                      look.detail = FishDetail::Lightest;
                      return Fish(look);
                    },
                    -1.0f},
        BuilderCase{"Shark", [] { return Shark(SharkLook{}); }, -1.0f},
        BuilderCase{"Coin", [] { return Coin(); }, -1.0f}, BuilderCase{"Hand", [] { return Hand(); }, -1.0f},
        BuilderCase{"HandleWheel", [] { return HandleWheel(); }, -1.0f}),
    [](const testing::TestParamInfo<BuilderCase>& info) { return info.param.name; });

TEST(PlaneTest, FacesUpAndWindsCounterClockwiseFromAbove) {
  const MeshData plane = Plane({2.0f, 4.0f});
  ASSERT_EQ(plane.indices.size(), 6u);
  // A plane is open, so the closed-mesh checks do not apply. The winding is tested against the
  // normals, and the loop below pins those to +Y; together they prove it counter-clockwise from
  // above.
  EXPECT_EQ(MisfacedFraction(plane), 0.0f);
  for (const Vertex& v : plane.vertices) EXPECT_EQ(v.normal, glm::vec3(0, 1, 0));
}

TEST(TubeTest, FewerThanTwoDistinctPointsGiveNothing) {
  EXPECT_TRUE(Tube({}, {}).Empty());
  EXPECT_TRUE(Tube({{1, 2, 3}}, {}).Empty());
  // Two equal points count as one, since they give the tube no direction.
  EXPECT_TRUE(Tube({{1, 2, 3}, {1, 2, 3}}, {}).Empty());
}

TEST(TubeTest, RingsDoNotTwistAlongACurve) {
  // Every ring vertex must stay at the tube radius from its centre line point;
  // a frame that flips or twists makes neighbouring rings cross.
  const std::vector<glm::vec3> line = SmoothPolyline({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {4, 2, 2}}, 10);
  TubeStyle style;
  // Without caps the vertices are the rings alone, so the first vertex of ring i sits at i *
  // sides. The size check below guards that layout before it is indexed.
  style.caps = false;
  style.radius = 0.2f;
  const MeshData tube = Tube(line, style);
  ASSERT_EQ(tube.vertices.size(), line.size() * static_cast<std::size_t>(style.sides));
  for (std::size_t ring = 0; ring + 1 < line.size(); ++ring) {
    const glm::vec3 a = tube.vertices[ring * static_cast<std::size_t>(style.sides)].position - line[ring];
    const glm::vec3 b =
        tube.vertices[(ring + 1) * static_cast<std::size_t>(style.sides)].position - line[ring + 1];
    // Compares the directions from the centre line to the first vertex of neighbouring rings. A
    // dot product above 0.7 keeps the turn between them under about 46 degrees.
    EXPECT_GT(glm::dot(glm::normalize(a), glm::normalize(b)), 0.7f) << "ring " << ring;
  }
}

TEST(SmoothPolylineTest, PassesThroughEveryGivenPoint) {
  const std::vector<glm::vec3> points{{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}};
  const std::vector<glm::vec3> smooth = SmoothPolyline(points, 5);
  // Four points make three stretches of 5 steps plus the final point, 16 in all, with the given
  // points at 0, 5, 10 and 15.
  ASSERT_EQ(smooth.size(), (points.size() - 1) * 5 + 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_LT(glm::distance(smooth[i * 5], points[i]), 1e-5f) << "point " << i;
  }
}

TEST(SmoothPolylineTest, ShortLinesAreKeptAsGiven) {
  const std::vector<glm::vec3> two{{0, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(SmoothPolyline(two, 8), two);
}

TEST(FishLookTest, EachLevelHasItsOwnColourAndGrowsWithLevel) {
  for (int level = 1; level < 7; ++level) {
    const FishLook a = FishLookForLevel(level);
    const FishLook b = FishLookForLevel(level + 1);
    EXPECT_LT(a.size, b.size) << "level " << level;
    // Starting at level + 1 compares each of the 21 pairs of levels once.
    for (int other = level + 1; other <= 7; ++other) {
      EXPECT_GT(glm::distance(a.colour, FishLookForLevel(other).colour), 0.2f) << level << " vs " << other;
    }
  }
  // Levels outside 1 to 7 take the colour of the nearest end here, whereas a FishLevelLook in a
  // scene file is refused for them.
  EXPECT_EQ(FishLookForLevel(0).colour, FishLookForLevel(1).colour);
  EXPECT_EQ(FishLookForLevel(12).colour, FishLookForLevel(7).colour);
}

TEST(FishTest, SizeIsTheBodyLengthAlongZ) {
  FishLook look;
  look.size = 2.0f;
  const MeshData fish = Fish(look);
  float minZ = 1e9f, maxZ = -1e9f;
  for (const Vertex& v : fish.vertices) {
    minZ = std::min(minZ, v.position.z);
    maxZ = std::max(maxZ, v.position.z);
  }
  // For size 2 the whole length must lie between 2.1 and 2.7.
  EXPECT_NEAR(maxZ - minZ, 2.0f * 1.2f, 0.3f);  // body plus tail fin
  EXPECT_GT(maxZ, -minZ * 0.6f);                // nose forward, at +Z
}

// Each lighter detail spends fewer triangles on the same fish: the same length and outline, the belly
// lighter under the tint and the eyes white and dark, whatever the tint.
TEST(FishTest, LighterDetailsKeepTheOutlineTheBellyAndTheEyesOnFewerTriangles) {
  struct Seen {
    // The starting values make missing parts fail: the bounds begin inside out, the belly at full
    // weight, which is above the limit of 0.8, and both eyes as not seen.
    std::size_t triangles = 0;
    glm::vec3 low{1e9f};
    glm::vec3 high{-1e9f};
    float bellyWeight = 1.0f;  // the lowest body vertex's tint weight
    bool whiteEye = false;
    bool darkEye = false;
  };
  auto see = [](FishDetail detail) {
    FishLook look;
    // With a white tint, colour alone could not tell a white eye from the body, so the eyes are
    // picked out by their tint weight of 0.
    look.colour = kWhite;
    look.detail = detail;
    const MeshData fish = Fish(look);
    Seen seen;
    seen.triangles = fish.indices.size() / 3;
    float lowest = 1e9f;
    for (const Vertex& v : fish.vertices) {
      seen.low = glm::min(seen.low, v.position);
      seen.high = glm::max(seen.high, v.position);
      if (v.tintWeight == 0.0f) {
        seen.whiteEye |= v.colour.x > 0.9f;
        // Untinted vertices never reach this branch, so the belly weight comes from the lowest
        // tinted vertex, the first of them if several are equally low.
        seen.darkEye |= v.colour.x < 0.2f;
      } else if (v.position.y < lowest) {
        lowest = v.position.y;
        seen.bellyWeight = v.tintWeight;
      }
    }
    return seen;
  };
  // The full fish is the yardstick: the other two are compared with its triangle count and bounds.
  const Seen full = see(FishDetail::Full);
  const Seen light = see(FishDetail::Light);
  const Seen lightest = see(FishDetail::Lightest);
  EXPECT_LT(light.triangles, full.triangles);
  EXPECT_LT(lightest.triangles, light.triangles);
  EXPECT_LE(lightest.triangles, 70u) << "for crowds of hundreds a few dozen pixels long each";
  for (const auto& [name, seen] : {std::pair{"light", light}, std::pair{"lightest", lightest}}) {
    SCOPED_TRACE(name);
    for (int axis = 0; axis < 3; ++axis) {
      // The eyes stand out from the body's sides, and a body with fewer sides has a flatter belly:
      // a little lost there, nothing along the length.
      const float slack = std::array{0.12f, 0.05f, 0.02f}[static_cast<std::size_t>(axis)];
      EXPECT_NEAR(seen.low[axis], full.low[axis], slack) << "axis " << axis;
      EXPECT_NEAR(seen.high[axis], full.high[axis], slack) << "axis " << axis;
    }
    EXPECT_LT(seen.bellyWeight, 0.8f) << "the belly stays lighter than the tint";
    EXPECT_TRUE(seen.whiteEye && seen.darkEye);
  }
}

TEST(FishTest, IsLowPolyForCrowdsOfHundreds) {
  // Uses the detail that FishLookForLevel sets. The lightest detail may hold at most 70 triangles
  // and so lies below this lower bound.
  const std::size_t triangles = Fish(FishLookForLevel(3)).indices.size() / 3;
  EXPECT_GE(triangles, 80u) << "still shaped like a fish";
  EXPECT_LE(triangles, 300u);
}

TEST(SharkTest, OpeningTheJawSwingsItsFrontDown) {
  const SharkParts parts = SharkPartsFor(SharkLook{});
  EXPECT_EQ(SharkJawTransform(parts, 0.0f), glm::mat4(1.0f));
  // A point 0.5 ahead of the hinge drops by 0.5 * sin(30) = 0.25 when turned 30 degrees, just over
  // the 0.2 asked for below.
  const glm::vec3 front = parts.jawHinge + glm::vec3(0, 0, 0.5f);
  const glm::vec3 opened = glm::vec3(SharkJawTransform(parts, 30.0f) * glm::vec4(front, 1.0f));
  EXPECT_LT(opened.y, front.y - 0.2f);
  // The hinge must map to itself: a turn about the origin instead of the hinge would carry the jaw
  // away from the head.
  const glm::vec3 hinge = glm::vec3(SharkJawTransform(parts, 30.0f) * glm::vec4(parts.jawHinge, 1.0f));
  EXPECT_LT(glm::distance(hinge, parts.jawHinge), 1e-5f);
}

TEST(SharkTest, OpenJawAddsNoGeometryButMovesIt) {
  SharkLook closed;
  SharkLook open = closed;
  open.jawOpenDegrees = 25.0f;
  const MeshData a = Shark(closed);
  const MeshData b = Shark(open);
  // Equal counts also make it valid to walk both meshes with one index in the loop below.
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  float lowestA = 1e9f, lowestB = 1e9f;
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    lowestA = std::min(lowestA, a.vertices[i].position.y);
    lowestB = std::min(lowestB, b.vertices[i].position.y);
  }
  // The dropped jaw must become the lowest part, below whatever was lowest when shut.
  EXPECT_LT(lowestB, lowestA);
}

TEST(MeshDataTest, AppendKeepsAMirroredMeshFacingOutwards) {
  MeshData mirrored;
  // Scaling x by -1 reverses the winding of every triangle, so Append has to swap the index order
  // back. Left alone, the volume would come out as -1 instead of 1.
  mirrored.Append(Box({1, 1, 1}), glm::scale(glm::mat4(1.0f), {-1, 1, 1}));
  EXPECT_GT(SignedVolume(mirrored), 0.0f);
  EXPECT_EQ(MisfacedFraction(mirrored), 0.0f);
}

TEST(MeshDataTest, AppendMovesPositionsAndKeepsNormalsPerpendicularUnderNonUniformScale) {
  MeshData slanted;
  // A triangle in a sloping plane: its edge (1, -1, 0) is perpendicular to the normal (1, 1, 0),
  // and neither lies along an axis, so a wrongly scaled normal shows.
  slanted.vertices = {{{0, 0, 0}, glm::normalize(glm::vec3(1, 1, 0)), kWhite},
                      {{1, -1, 0}, glm::normalize(glm::vec3(1, 1, 0)), kWhite},
                      {{0, 0, 1}, glm::normalize(glm::vec3(1, 1, 0)), kWhite}};
  slanted.indices = {0, 1, 2};
  MeshData out;
  out.Append(slanted);  // indices must be offset by what is already there
  // The scale applies first and the move second, so the vertex at the origin lands on x = 5, not
  // 20.
  out.Append(slanted, glm::scale(glm::translate(glm::mat4(1.0f), {5, 0, 0}), {4, 1, 1}));
  ASSERT_EQ(out.indices.size(), 6u);
  // The second copy's index 0 becomes 3, after the three vertices of the first.
  EXPECT_EQ(out.indices[3], 3u);
  EXPECT_EQ(out.vertices[3].position, glm::vec3(5, 0, 0));
  const glm::vec3 edge = out.vertices[4].position - out.vertices[3].position;
  // The edge becomes (4, -1, 0). Scaling the normal like a position gives (4, 1, 0) and a dot
  // product of 15 before normalising; the inverse transpose gives (0.25, 1, 0) and 0.
  EXPECT_NEAR(glm::dot(edge, out.vertices[3].normal), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::length(out.vertices[3].normal), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace finlines::render
