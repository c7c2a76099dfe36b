#pragma once

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;

namespace finlines {

// Sizes in world units. The defaults suit a fish tank of about 3 x 8.3 units.
struct NavSettings {
  float agentRadius = 0.1f;
  float agentHeight = 0.3f;
  float agentClimb = 0.1f;
  float cellSize = 0.05f;
  float cellHeight = 0.02f;
  float maxSlopeDegrees = 45.0f;
};

// Appends a quad (corners in order round its edge) as two triangles wound so
// their normal points up, as the mesh builder expects of walkable faces.
void AppendWalkableQuad(const glm::vec3 (&corners)[4], std::vector<glm::vec3>& verts, std::vector<int>& tris);

// Appends the top face of an axis-aligned box as a walkable quad.
void AppendBoxTop(glm::vec3 centre, glm::vec3 size, std::vector<glm::vec3>& verts, std::vector<int>& tris);

// A point on the mesh and the polygon that holds it.
struct NavPoint {
  glm::vec3 position{};
  std::uint64_t polygon = 0;
};

// A single-tile navigation mesh with its query object. Movable, not copyable;
// a NavCrowd made from it must not outlive it.
class NavMesh {
 public:
  // Triangles are index triples into verts; only those whose upward normal is
  // within maxSlopeDegrees of vertical are walkable. Throws std::runtime_error
  // when the input is malformed or yields no walkable polygon.
  static NavMesh Build(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                       const NavSettings& settings);

  NavMesh(NavMesh&&) noexcept;
  NavMesh& operator=(NavMesh&&) noexcept;
  ~NavMesh();

  // The mesh point nearest to p over all areas, when it lies within
  // maxDistance (Euclidean) of p.
  std::optional<glm::vec3> NearestPoint(glm::vec3 p, float maxDistance) const;
  std::optional<NavPoint> NearestPolygon(glm::vec3 p, float maxDistance) const;

  int PolygonCount() const;
  const NavSettings& Settings() const { return settings_; }

  dtNavMesh& Detour() const { return *mesh_; }
  dtNavMeshQuery& Query() const { return *query_; }

 private:
  struct DetourFree {
    void operator()(dtNavMesh* mesh) const;
    void operator()(dtNavMeshQuery* query) const;
  };

  NavMesh(std::unique_ptr<dtNavMesh, DetourFree> mesh, const NavSettings& settings);

  NavSettings settings_;
  std::unique_ptr<dtNavMesh, DetourFree> mesh_;
  std::unique_ptr<dtNavMeshQuery, DetourFree> query_;
};

}  // namespace finlines
