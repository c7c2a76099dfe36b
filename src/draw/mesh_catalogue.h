#pragma once

// Where a draw-list builder keeps the meshes it makes: the GL renderer uploads them and hands out the ids
// the list names; MeshStore keeps them in memory, so a list can be built and measured without GL.

#include <vector>

#include "draw/draw_list.h"
#include "draw/mesh_builder.h"

namespace finlines::render {

class MeshCatalogue {
 public:
  virtual ~MeshCatalogue() = default;
  virtual MeshId AddMesh(const MeshData& mesh) = 0;
  // Replaces the geometry behind an id (a route tube that changed shape); throws std::out_of_range for
  // an id it never handed out.
  virtual void UpdateMesh(MeshId id, const MeshData& mesh) = 0;
};

class MeshStore final : public MeshCatalogue {
 public:
  MeshId AddMesh(const MeshData& mesh) override;
  void UpdateMesh(MeshId id, const MeshData& mesh) override;
  // Throws std::out_of_range for an id it never handed out.
  const MeshData& Mesh(MeshId id) const;
  std::size_t size() const { return meshes_.size(); }

 private:
  std::vector<MeshData> meshes_;
};

}  // namespace finlines::render
