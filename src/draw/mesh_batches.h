#pragma once

// How the renderer turns a pass's opaque meshes into few draws. Draws with one look (the same program,
// emissive, culling and winding) share the GL state; among them every copy of one mesh goes in one
// instanced draw, and the meshes that show once go together in one draw over their indices. Depth sorts
// opaque pixels out whatever the order, so the batches need not keep the list's.

#include <functional>
#include <vector>

#include "draw/draw_list.h"

namespace finlines::render {

struct MeshLook {
  Surface surface = Surface::Lit;
  bool lightPerVertex = false;  // lit surfaces only
  float emissive = 0.0f;
  bool closed = false;
  bool mirrored = false;  // the view and model turn windings round
  bool operator==(const MeshLook&) const = default;
};

MeshLook LookOf(const MeshDraw& draw, bool mirrored);

struct MeshBatch {
  MeshLook look;
  // Singles: meshes each drawn once in this look, one draw over all of them. Otherwise copies of one mesh.
  bool singles = false;
  std::vector<const MeshDraw*> draws;
};

// Looks in the order of their first draw; in each look the singles first, then the copied meshes in the
// order of their first copy, each batch keeping the list's order. Draws of unknown meshes are left out.
std::vector<MeshBatch> BatchMeshes(const std::vector<const MeshDraw*>& draws,
                                   const std::function<bool(const MeshDraw&)>& mirrored);

}  // namespace finlines::render
