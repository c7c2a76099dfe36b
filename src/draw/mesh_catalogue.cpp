/*
 * Keeps copies of meshes in a vector that never shrinks, so an id stays good once given.
 */
#include "draw/mesh_catalogue.h"

#include <stdexcept>

#include <fmt/format.h>

namespace finlines::render {

MeshId MeshStore::AddMesh(const MeshData& mesh) {
  meshes_.push_back(mesh);
  // Counted after the push: the first mesh gets id 1 and sits at index 0.
  return MeshId{static_cast<std::uint32_t>(meshes_.size())};
}

void MeshStore::UpdateMesh(MeshId id, const MeshData& mesh) {
  if (!id.Valid() || id.value > meshes_.size()) {
    throw std::out_of_range(fmt::format("UpdateMesh: no mesh with id {}", id.value));
  }
  meshes_[id.value - 1] = mesh;
}

// The reference holds only until the next AddMesh, which may reallocate the vector.
const MeshData& MeshStore::Mesh(MeshId id) const {
  if (!id.Valid() || id.value > meshes_.size()) {
    throw std::out_of_range(fmt::format("no mesh with id {}", id.value));
  }
  return meshes_[id.value - 1];
}

}  // namespace finlines::render
