/*
 * Runs lists of mesh draws through BatchMeshes and compares the resulting batches, written as
 * short strings, with the expected ones. Each table case gives its draws without caring about
 * position, and the test then stamps every draw with its list index as x. Describe reads that x
 * back, so the expected string shows both which draws share a batch and in which order they stand.
 */
#include "draw/mesh_batches.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

namespace finlines::render {
namespace {

// Mesh id 0 stands for no mesh, as the DrawsOfNoMeshAreLeftOut case relies on.
MeshDraw At(std::uint32_t mesh, float x) {
  MeshDraw draw;
  draw.mesh = MeshId{mesh};
  draw.model = glm::translate(glm::mat4(1.0f), glm::vec3(x, 0.0f, 0.0f));
  return draw;
}

// Each batch as "s:" (singles) or "c:" (copies) and the x of its draws in order, e.g. "s:0,2 c:1,3".
std::string Describe(const std::vector<MeshBatch>& batches) {
  std::string out;
  for (const MeshBatch& batch : batches) {
    if (!out.empty()) out += ' ';
    out += batch.singles ? "s:" : "c:";
    for (std::size_t i = 0; i < batch.draws.size(); ++i)
      out += (i ? "," : "") + std::to_string(static_cast<int>(batch.draws[i]->model[3].x));
  }
  return out;
}

struct BatchCase {
  std::string name;
  std::vector<MeshDraw> draws;  // each at x = its index
  std::string expected;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
  *os << c.name;
}

class BatchTable : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchTable, GroupsByLookThenMeshKeepingTheListOrderWithinEach) {
  // A copy, because the parameter is const and the loop writes to it. The batches point into this
  // vector, so it must outlive them and must not grow once pointers are taken.
  std::vector<MeshDraw> draws = GetParam().draws;
  std::vector<const MeshDraw*> pointers;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    // Column 3 of the matrix is the translation. Setting x alone leaves the upper 3x3 as the case
    // made it, so a mirrored draw stays mirrored.
    draws[i].model[3].x = static_cast<float>(i);
    pointers.push_back(&draws[i]);
  }
  // A negative determinant means that the matrix turns handedness round, as model[0].x = -1 does
  // in the mirroring case.
  const auto mirrored = [](const MeshDraw& d) { return glm::determinant(glm::mat3(d.model)) < 0.0f; };
  EXPECT_EQ(Describe(BatchMeshes(pointers, mirrored)), GetParam().expected);
}

MeshDraw With(MeshDraw draw, void (*change)(MeshDraw&)) {
  change(draw);
  return draw;
}

// In the first case meshes 1 and 4 appear once, at 0 and 4, and share the singles batch; mesh 2 at
// 1, 3 and 6 and mesh 3 at 2 and 5 each get a copies batch.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchTable,
    ::testing::Values(BatchCase{"MeshesShownOnceGoTogetherAndCopiesOfOneMeshApart",
                                {At(1, 0), At(2, 0), At(3, 0), At(2, 0), At(4, 0), At(3, 0), At(2, 0)},
                                "s:0,4 c:1,3,6 c:2,5"},
                      BatchCase{"EveryLookHasItsOwnBatchesInTheOrderItFirstShows",
                                {At(1, 0), With(At(1, 0), [](MeshDraw& d) { d.emissive = 0.35f; }), At(2, 0),
                                 With(At(2, 0), [](MeshDraw& d) { d.surface = Surface::Unlit; }),
                                 With(At(1, 0), [](MeshDraw& d) { d.emissive = 0.35f; })},
                                "s:0,2 c:1,4 s:3"},
                      BatchCase{"ClosednessLightingAtVerticesAndMirroringEachMakeALook",
                                {At(5, 0), With(At(5, 0), [](MeshDraw& d) { d.closed = true; }),
                                 With(At(5, 0), [](MeshDraw& d) { d.lightPerVertex = true; }),
                                 With(At(5, 0), [](MeshDraw& d) { d.model[0].x = -1.0f; })},
                                "s:0 s:1 s:2 s:3"},
                      BatchCase{"LightingAtVerticesIsNoLookOfItsOwnOffLitSurfaces",
                                {With(At(5, 0), [](MeshDraw& d) { d.surface = Surface::Unlit; }),
                                 With(At(5, 0),
                                      [](MeshDraw& d) {
                                        d.surface = Surface::Unlit;
                                        // Has no effect on grouping for an unlit surface, so both
                                        // draws have one look and one mesh and become copies.
                                        d.lightPerVertex = true;
                                      })},
                                "c:0,1"},
                      BatchCase{"DrawsOfNoMeshAreLeftOut", {At(0, 0), At(1, 0), At(0, 0)}, "s:1"},
                      BatchCase{"NothingToDrawMakesNoBatch", {}, ""}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

}  // namespace
}  // namespace finlines::render
