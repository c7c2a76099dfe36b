#include "render/mesh_pool.h"

#include <algorithm>
#include <cstddef>

namespace finlines::render {
namespace {

struct PooledVertex {
  Vertex vertex;
  float mesh;
};

// Enough for the lists one frame draws; more would only keep lists no frame asks for again.
constexpr std::size_t kJoinedKept = 8;

}  // namespace

MeshPool::MeshPool(GlState& state) : state_(state) {
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  vao_ = MakeVertexArray(ebo_);
}

MeshPool::~MeshPool() {
  for (Joined& j : joined_) {
    glDeleteVertexArrays(1, &j.vao);
    state_.VertexArrayDeleted(j.vao);
    glDeleteBuffers(1, &j.ebo);
  }
  glDeleteVertexArrays(1, &vao_);
  state_.VertexArrayDeleted(vao_);
  glDeleteBuffers(1, &vbo_);
  state_.ArrayBufferDeleted(vbo_);
  glDeleteBuffers(1, &ebo_);
}

GLuint MeshPool::MakeVertexArray(GLuint ebo) {
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  state_.BindVertexArray(vao);
  state_.BindArrayBuffer(vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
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
  for (GLuint location = 0; location < std::size(attributes); ++location) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, attributes[location].components, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(attributes[location].offset));
  }
  return vao;
}

std::uint32_t MeshPool::Add(const MeshData& mesh) {
  meshes_.push_back(mesh);
  ranges_.emplace_back();
  dirty_ = true;
  return size() - 1;
}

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
    for (std::uint32_t i : meshes_[m].indices) indices_.push_back(base + i);
  }
  state_.BindVertexArray(vao_);
  state_.BindArrayBuffer(vbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(PooledVertex)),
               vertices.data(), GL_STATIC_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint32_t)),
               indices_.data(), GL_STATIC_DRAW);
  dirty_ = false;
  ++version_;
}

void MeshPool::Bind() {
  Sync();
  state_.BindVertexArray(vao_);
}

MeshPool::Joined& MeshPool::JoinedFor(const std::vector<std::uint32_t>& meshes) {
  auto found =
      std::find_if(joined_.begin(), joined_.end(), [&](const Joined& j) { return j.meshes == meshes; });
  if (found != joined_.end()) return *found;
  if (joined_.size() < kJoinedKept) {
    Joined fresh;
    glGenBuffers(1, &fresh.ebo);
    fresh.vao = MakeVertexArray(fresh.ebo);
    joined_.push_back(std::move(fresh));
    found = joined_.end() - 1;
  } else {
    found = std::min_element(joined_.begin(), joined_.end(),
                             [](const Joined& a, const Joined& b) { return a.lastUse < b.lastUse; });
  }
  found->meshes = meshes;
  found->version = 0;
  return *found;
}

GLsizei MeshPool::BindJoined(const std::vector<std::uint32_t>& meshes) {
  Sync();
  Joined& joined = JoinedFor(meshes);
  joined.lastUse = ++uses_;
  state_.BindVertexArray(joined.vao);
  if (joined.version != version_) {
    std::vector<std::uint32_t> indices;
    for (std::uint32_t m : meshes) {
      const Range r = ranges_[m];
      indices.insert(indices.end(), indices_.begin() + static_cast<std::ptrdiff_t>(r.firstIndex),
                     indices_.begin() + static_cast<std::ptrdiff_t>(r.firstIndex) + r.count);
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    joined.count = static_cast<GLsizei>(indices.size());
    joined.version = version_;
  }
  return joined.count;
}

}  // namespace finlines::render
