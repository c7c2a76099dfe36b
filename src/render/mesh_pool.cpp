/*
 * Packs meshes into shared buffers, rebuilding them lazily. Add and Update only change the copies
 * in memory and set dirty_; the next Bind runs Sync, which lays out vertices, ranges and indices
 * anew and then has UploadIndices place the joined lists behind them. BindJoined binds first, so
 * JoinedFor always works from current ranges. Index uploads go to the element buffer of the bound
 * vertex array, so vao_ has to be bound before each of them.
 */
#include "render/mesh_pool.h"

#include <algorithm>
#include <cstddef>

namespace finlines::render {
namespace {

// The mesh index is a float because all attributes are set up as GL_FLOAT; whole numbers stay
// exact up to 2^24.
struct PooledVertex {
  Vertex vertex;
  float mesh;
};

// Enough for the lists one frame draws; more would only keep lists no frame asks for again.
constexpr std::size_t kJoinedKept = 8;
constexpr std::size_t kJoinedRoom = 16384;  // indices

}  // namespace

MeshPool::MeshPool(GlState& state) : state_(state) {
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  MakeVertexArray();
}

MeshPool::~MeshPool() {
  glDeleteVertexArrays(1, &vao_);
  state_.VertexArrayDeleted(vao_);
  glDeleteBuffers(1, &vbo_);
  state_.ArrayBufferDeleted(vbo_);
  glDeleteBuffers(1, &ebo_);
}

void MeshPool::MakeVertexArray() {
  glGenVertexArrays(1, &vao_);
  state_.BindVertexArray(vao_);
  state_.BindArrayBuffer(vbo_);
  // Goes straight to GL because this binding belongs to the vertex array bound above, not to the
  // state GlState tracks.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  const auto stride = static_cast<GLsizei>(sizeof(PooledVertex));
  struct Attribute {
    GLint components;
    std::size_t offset;
  };
  const Attribute attributes[] = {
      {3, offsetof(PooledVertex, vertex) + offsetof(Vertex, position)},
      {3, offsetof(PooledVertex, vertex) + offsetof(Vertex, normal)},
      {4, offsetof(PooledVertex, vertex) + offsetof(Vertex, colour)},
      {1, offsetof(PooledVertex, vertex) + offsetof(Vertex, tintWeight)},
      {1, offsetof(PooledVertex, mesh)},
  };
  // The position in the list is the attribute location, so its order must match the mesh shader's
  // inputs. Each pointer also captures the buffer now bound to GL_ARRAY_BUFFER.
  for (GLuint location = 0; location < std::size(attributes); ++location) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, attributes[location].components, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(attributes[location].offset));
  }
}

std::uint32_t MeshPool::Add(const MeshData& mesh) {
  meshes_.push_back(mesh);
  ranges_.emplace_back();
  dirty_ = true;
  return size() - 1;
}

// `mesh` must be an index Add returned; it is not checked.
void MeshPool::Update(std::uint32_t mesh, const MeshData& data) {
  meshes_[mesh] = data;
  dirty_ = true;
}

// The whole pool again: meshes change rarely (a level's first frames, a tube that changed shape).
void MeshPool::Sync() {
  if (!dirty_) return;
  std::vector<PooledVertex> vertices;
  indices_.clear();
  for (std::uint32_t m = 0; m < size(); ++m) {
    const auto base = static_cast<std::uint32_t>(vertices.size());
    for (const Vertex& v : meshes_[m].vertices) vertices.push_back({v, static_cast<float>(m)});
    ranges_[m] = {static_cast<GLsizei>(meshes_[m].indices.size()), indices_.size()};
    // Indices are shifted to the pool's vertices: if mesh 0 has 4 vertices and 6 indices, mesh 1's
    // index 2 becomes 6 and its range starts at 6.
    for (std::uint32_t i : meshes_[m].indices) indices_.push_back(base + i);
  }
  state_.BindVertexArray(vao_);
  state_.BindArrayBuffer(vbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(PooledVertex)),
               vertices.data(), GL_STATIC_DRAW);
  dirty_ = false;
  // Comes after the ranges are rebuilt, since a changed mesh can also change the length and place
  // of the joined lists.
  UploadIndices();
}

void MeshPool::Bind() {
  Sync();
  state_.BindVertexArray(vao_);
}

std::vector<std::uint32_t> MeshPool::IndicesOf(const std::vector<std::uint32_t>& meshes) const {
  std::vector<std::uint32_t> indices;
  for (std::uint32_t m : meshes) {
    const Range r = ranges_[m];
    indices.insert(indices.end(), indices_.begin() + static_cast<std::ptrdiff_t>(r.firstIndex),
                   indices_.begin() + static_cast<std::ptrdiff_t>(r.firstIndex) + r.count);
  }
  return indices;
}

// Filled a part at a time, so the meshes' indices are not copied once more on the way.
void MeshPool::UploadIndices() {
  // With 100 mesh indices and kept lists of 30 and 20, the lists start at 100 and 130 and the end
  // is 150; the capacity is then 150 + max(50, 16384) = 16534.
  std::size_t end = indices_.size();
  for (Joined& j : joined_) {
    j.range = {0, end};
    for (std::uint32_t m : j.meshes) j.range.count += ranges_[m].count;
    end += static_cast<std::size_t>(j.range.count);
  }
  indicesEnd_ = end;
  // Room for as many lists again (and at least a few small ones) before the next upload of everything.
  indicesCapacity_ = indicesEnd_ + std::max(indicesEnd_ - indices_.size(), kJoinedRoom);
  state_.BindVertexArray(vao_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indicesCapacity_ * sizeof(std::uint32_t)),
               nullptr, GL_STATIC_DRAW);
  WriteIndices(0, indices_);
  for (const Joined& j : joined_) WriteIndices(j.range.firstIndex, IndicesOf(j.meshes));
}

void MeshPool::WriteIndices(std::size_t at, const std::vector<std::uint32_t>& indices) {
  if (indices.empty()) return;
  glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(at * sizeof(std::uint32_t)),
                  static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data());
}

// Lists match only with the same meshes in the same order. BindJoined stamps lastUse on the
// result, so a new entry does not stay at 0 and become the next one replaced.
MeshPool::Joined& MeshPool::JoinedFor(const std::vector<std::uint32_t>& meshes) {
  auto found =
      std::find_if(joined_.begin(), joined_.end(), [&](const Joined& j) { return j.meshes == meshes; });
  if (found != joined_.end()) return *found;
  if (joined_.size() < kJoinedKept) {
    found = joined_.insert(joined_.end(), Joined{});
  } else {
    // The replaced list's old indices stay in the buffer as unused space until UploadIndices packs
    // everything again.
    found = std::min_element(joined_.begin(), joined_.end(),
                             [](const Joined& a, const Joined& b) { return a.lastUse < b.lastUse; });
  }
  // Set before the room check, because UploadIndices works out this entry's range from its meshes.
  found->meshes = meshes;
  const std::vector<std::uint32_t> indices = IndicesOf(meshes);
  if (indicesEnd_ + indices.size() > indicesCapacity_) {
    UploadIndices();  // lays this list out with the others kept
    return *found;
  }
  found->range = {static_cast<GLsizei>(indices.size()), indicesEnd_};
  state_.BindVertexArray(vao_);
  WriteIndices(indicesEnd_, indices);
  indicesEnd_ += indices.size();
  return *found;
}

MeshPool::Range MeshPool::BindJoined(const std::vector<std::uint32_t>& meshes) {
  Bind();
  Joined& joined = JoinedFor(meshes);
  joined.lastUse = ++uses_;
  return joined.range;
}

}  // namespace finlines::render
