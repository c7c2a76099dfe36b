/*
 * Sorts mesh draws in two passes: by look, then within a look by how often each mesh comes up.
 * BatchMeshes hands the groups from GroupByLook to SplitLook one at a time, and all append to one
 * output, so the order of looks carries through. The batches keep the caller's MeshDraw pointers,
 * so the draws must outlive them.
 */
#include "draw/mesh_batches.h"

#include <algorithm>
#include <map>

namespace finlines::render {

MeshLook LookOf(const MeshDraw& draw, bool mirrored) {
  // The flag is cleared on surfaces that aren't lit, so it can't split their looks.
  return {draw.surface, draw.lightPerVertex && draw.surface == Surface::Lit, draw.emissive, draw.closed,
          mirrored};
}

namespace {

struct LookGroup {
  MeshLook look;
  std::vector<const MeshDraw*> draws;
};

// By look, in the order each look first shows.
std::vector<LookGroup> GroupByLook(const std::vector<const MeshDraw*>& draws,
                                   const std::function<bool(const MeshDraw&)>& mirrored) {
  std::vector<LookGroup> groups;
  for (const MeshDraw* draw : draws) {
    if (!draw->mesh.Valid()) continue;
    const MeshLook look = LookOf(*draw, mirrored(*draw));
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const LookGroup& g) { return g.look == look; });
    // insert may move the storage, so the iterator it returns replaces the old one.
    if (group == groups.end()) group = groups.insert(groups.end(), LookGroup{look, {}});
    group->draws.push_back(draw);
  }
  return groups;
}

void SplitLook(const LookGroup& group, std::vector<MeshBatch>& out) {
  std::map<std::uint32_t, std::size_t> copies;
  for (const MeshDraw* draw : group.draws) ++copies[draw->mesh.value];
  MeshBatch singles{group.look, true, {}};
  std::vector<MeshBatch> copied;
  std::map<std::uint32_t, std::size_t> batchOf;
  for (const MeshDraw* draw : group.draws) {
    if (copies[draw->mesh.value] == 1) {
      singles.draws.push_back(draw);
      continue;
    }
    // An index already stored stays as it is. Meshes 5, 7, 5 give singles {7} and one copied batch
    // {5, 5}.
    auto [at, fresh] = batchOf.emplace(draw->mesh.value, copied.size());
    if (fresh) copied.push_back(MeshBatch{group.look, false, {}});
    copied[at->second].draws.push_back(draw);
  }
  if (!singles.draws.empty()) out.push_back(std::move(singles));
  for (MeshBatch& batch : copied) out.push_back(std::move(batch));
}

}  // namespace

std::vector<MeshBatch> BatchMeshes(const std::vector<const MeshDraw*>& draws,
                                   const std::function<bool(const MeshDraw&)>& mirrored) {
  std::vector<MeshBatch> batches;
  for (const LookGroup& group : GroupByLook(draws, mirrored)) SplitLook(group, batches);
  return batches;
}

}  // namespace finlines::render
