#pragma once

// Every mesh of a renderer in one vertex and one index buffer behind one vertex array, so draws of
// different meshes differ only in the range of indices they draw: no vertex array to bind between them.
// Each vertex carries its mesh's index, so one draw over the indices of several meshes can find each
// mesh's own placing (see the mesh shader); such joined lists of indices are kept in the same index
// buffer, after the meshes'. Needs the GL context current for its whole life.

#include <cstdint>
#include <vector>

#include "draw/mesh_builder.h"
#include "render/gl_api.h"
#include "render/gl_state.h"

namespace finlines::render {

class MeshPool {
 public:
  explicit MeshPool(GlState& state);
  ~MeshPool();
  MeshPool(const MeshPool&) = delete;
  MeshPool& operator=(const MeshPool&) = delete;

  // Answers the mesh's index, from 0 in the order added.
  std::uint32_t Add(const MeshData& mesh);
  void Update(std::uint32_t mesh, const MeshData& data);
  std::uint32_t size() const { return static_cast<std::uint32_t>(meshes_.size()); }

  struct Range {
    GLsizei count = 0;
    std::size_t firstIndex = 0;
    const void* Offset() const { return reinterpret_cast<const void*>(firstIndex * sizeof(std::uint32_t)); }
  };
  // Valid until the next Add or Update.
  Range RangeOf(std::uint32_t mesh) const { return ranges_[mesh]; }

  // Brings the buffers up to date and binds the pool's vertex array.
  void Bind();
  // Bind, and answers where the indices of `meshes` one after another lie. The last few such lists are
  // kept, so a list that stays from frame to frame is uploaded once.
  Range BindJoined(const std::vector<std::uint32_t>& meshes);

 private:
  struct Joined {
    std::vector<std::uint32_t> meshes;
    Range range;
    std::uint64_t lastUse = 0;
  };
  void Sync();
  void MakeVertexArray();
  std::vector<std::uint32_t> IndicesOf(const std::vector<std::uint32_t>& meshes) const;
  // The meshes' indices and the kept lists after them, with room for more lists.
  void UploadIndices();
  void WriteIndices(std::size_t at, const std::vector<std::uint32_t>& indices);  // into the bound buffer
  Joined& JoinedFor(const std::vector<std::uint32_t>& meshes);

  GlState& state_;
  std::vector<MeshData> meshes_;
  std::vector<Range> ranges_;
  std::vector<std::uint32_t> indices_;  // of all meshes, pointing into the pool's vertices
  GLuint vbo_ = 0;
  GLuint ebo_ = 0;
  GLuint vao_ = 0;
  bool dirty_ = false;
  std::uint64_t uses_ = 0;
  std::vector<Joined> joined_;
  std::size_t indicesEnd_ = 0;       // in the index buffer: where the next joined list goes
  std::size_t indicesCapacity_ = 0;  // and how many it holds
};

}  // namespace finlines::render
