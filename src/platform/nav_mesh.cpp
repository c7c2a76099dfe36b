/*
 * Turns a triangle list into a Detour navigation mesh and finds the nearest mesh point to a
 * position. NavMesh::Build runs one chain: checks, Recast grid settings, voxels, polygons, a
 * packed tile and then the Detour mesh with its query object. Each stage hands its result to the
 * next, and a failing stage throws through Fail, so no half-built mesh comes out. Intermediate
 * Recast data is held by owning pointers and goes away on success and on a throw alike. The two
 * Append helpers prepare input with the winding the slope test needs.
 */
#include "platform/nav_mesh.h"

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#include <fmt/format.h>

#include <glm/geometric.hpp>

#include <cfloat>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>

namespace finlines {
namespace {

// Set on polygons that are not null area. A default dtQueryFilter skips a polygon with no flag
// bits, so without this flag queries would find nothing.
constexpr unsigned short kWalkableFlag = 1;
// Detour refuses tiles whose polygons may have more than 6 vertices.
constexpr int kMaxVertsPerPoly = 6;
constexpr int kQueryNodes = 2048;
// 16,777,216 cells; MakeConfig refuses larger grids before Voxelize allocates any.
constexpr long kMaxGridCells = 4096L * 4096L;
constexpr float kGridFloorCells = 63.0f / 64.0f;  // binary-exact, so exact inputs stay exact

// Keeps Recast's last error so a failed build can say why.
class BuildContext : public rcContext {
 public:
  BuildContext() : rcContext(true) {}
  const std::string& LastError() const { return lastError_; }

 protected:
  // The length is given, so the text is copied by count. A later error replaces an earlier one.
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    if (category == RC_LOG_ERROR) lastError_.assign(msg, static_cast<size_t>(len));
  }

 private:
  std::string lastError_;
};

// Recast objects must go back through their own free functions; the overloads let one deleter type
// serve every RecastPtr.
struct RecastFree {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
template <class T>
using RecastPtr = std::unique_ptr<T, RecastFree>;

[[noreturn]] void Fail(const std::string& why) {
  throw std::runtime_error("navigation mesh: " + why);
}

// The context comes by reference and is read here, after the stage in the first argument has run,
// so the message holds that stage's error.
void Check(bool ok, const BuildContext& ctx, const char* stage) {
  if (ok) return;
  Fail(fmt::format("{} failed{}{}", stage, ctx.LastError().empty() ? "" : ": ", ctx.LastError()));
}

// The comparisons are negated so that NaN, which compares false with everything, is refused too.
// The cell sizes are divisors in MakeConfig.
void ValidateSettings(const NavSettings& s) {
  if (!(s.cellSize > 0.0f) || !(s.cellHeight > 0.0f))
    Fail(fmt::format("cell size {} and cell height {} must be positive", s.cellSize, s.cellHeight));
  if (!(s.agentHeight > 0.0f) || !(s.agentRadius >= 0.0f) || !(s.agentClimb >= 0.0f))
    Fail(fmt::format("agent height {} must be positive, radius {} and climb {} not negative", s.agentHeight,
                     s.agentRadius, s.agentClimb));
}

// Recast reads vertices through these indices without knowing the array's bounds, so each index is
// checked first. With 4 vertices the valid ones are 0 to 3.
void ValidateGeometry(const std::vector<glm::vec3>& verts, const std::vector<int>& tris) {
  if (tris.empty()) Fail("no walkable geometry was given");
  if (tris.size() % 3 != 0)
    Fail(fmt::format("{} triangle indices is not a whole number of triangles", tris.size()));
  for (size_t i = 0; i < tris.size(); ++i) {
    if (tris[i] < 0 || static_cast<size_t>(tris[i]) >= verts.size())
      Fail(fmt::format("triangle index {} at position {} is outside the {} vertices", tris[i], i,
                       verts.size()));
  }
}

std::vector<float> Flatten(const std::vector<glm::vec3>& verts) {
  std::vector<float> flat;
  flat.reserve(verts.size() * 3);
  for (const glm::vec3& v : verts) flat.insert(flat.end(), {v.x, v.y, v.z});
  return flat;
}

rcConfig MakeConfig(const NavSettings& s, const std::vector<float>& flat) {
  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.maxSlopeDegrees;
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / s.cellHeight));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
  cfg.maxEdgeLen = static_cast<int>(12.0f / s.cellSize);
  cfg.maxSimplificationError = 1.3f;
  // Small walkable boxes must survive, so only specks are dropped.
  cfg.minRegionArea = 4;
  // Regions smaller than this many cells are merged into a neighbour where possible, which keeps
  // the polygon count down.
  cfg.mergeRegionArea = 400;
  cfg.maxVertsPerPoly = kMaxVertsPerPoly;
  cfg.detailSampleDist = 6.0f * s.cellSize;
  cfg.detailSampleMaxError = s.cellHeight;
  rcCalcBounds(flat.data(), static_cast<int>(flat.size() / 3), cfg.bmin, cfg.bmax);
  // Recast puts a surface on the cell boundary above it, at least one cell up
  // from the grid's floor. Starting the grid just under one cell below the
  // lowest surface puts that surface (the tank floor) at its own height.
  cfg.bmin[1] -= s.cellHeight * kGridFloorCells;
  // Recast rounds each side to the nearest cell, so a side under half a cell counts as zero: 0.02
  // wide at a cell size of 0.05 gives 0.4, hence 0 cells and the failure below.
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  if (cfg.width <= 0 || cfg.height <= 0) Fail("the walkable geometry has no area");
  if (static_cast<long>(cfg.width) * cfg.height > kMaxGridCells)
    Fail(fmt::format("{} x {} cells is too large; raise the cell size", cfg.width, cfg.height));
  return cfg;
}

// Rasterizes the triangles into solid spans, filters out places the agent can't stand, then builds
// the open space above them and splits it into regions. The solid field is dropped on return, as
// the compact one holds its own data.
RecastPtr<rcCompactHeightfield> Voxelize(BuildContext& ctx, const rcConfig& cfg,
                                         const std::vector<float>& flat, const std::vector<int>& tris) {
  const int nverts = static_cast<int>(flat.size() / 3);
  const int ntris = static_cast<int>(tris.size() / 3);
  RecastPtr<rcHeightfield> solid(rcAllocHeightfield());
  Check(solid && rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch),
        ctx, "heightfield");
  // All triangles start as null area and the marking raises those flat enough. Steep ones are
  // still rasterized, so they block space without being walkable.
  std::vector<unsigned char> areas(static_cast<size_t>(ntris), RC_NULL_AREA);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, flat.data(), nverts, tris.data(), ntris,
                          areas.data());
  Check(rcRasterizeTriangles(&ctx, flat.data(), nverts, tris.data(), areas.data(), ntris, *solid,
                             cfg.walkableClimb),
        ctx, "rasterizing");
  // The filters run on the solid spans because the compact field below takes over their walkable
  // marks.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  RecastPtr<rcCompactHeightfield> chf(rcAllocCompactHeightfield());
  Check(chf && rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf), ctx,
        "compact heightfield");
  // Shrinks the walkable area by the radius, so an agent's centre may go right up to a polygon
  // edge. It must come before the distance field and regions, which are computed from what is
  // left.
  Check(rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf), ctx, "eroding by the agent radius");
  Check(rcBuildDistanceField(&ctx, *chf), ctx, "distance field");
  Check(rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea), ctx, "regions");
  return chf;
}

struct Polygons {
  RecastPtr<rcPolyMesh> mesh;
  RecastPtr<rcPolyMeshDetail> detail;
};

// Traces region outlines into polygons, then adds height detail, which needs both the polygon mesh
// and the compact field it came from. The triangle count serves the error message.
Polygons Polygonize(BuildContext& ctx, const rcConfig& cfg, const rcCompactHeightfield& chf, int ntris) {
  RecastPtr<rcContourSet> contours(rcAllocContourSet());
  Check(contours && rcBuildContours(&ctx, const_cast<rcCompactHeightfield&>(chf), cfg.maxSimplificationError,
                                    cfg.maxEdgeLen, *contours),
        ctx, "contours");
  Polygons out{RecastPtr<rcPolyMesh>(rcAllocPolyMesh()),
               RecastPtr<rcPolyMeshDetail>(rcAllocPolyMeshDetail())};
  Check(out.mesh && rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *out.mesh), ctx, "polygon mesh");
  // An empty result is not an error to Recast, so it is caught here. The message shows sizes after
  // rounding to cells: radius 0.12 at cell size 0.05 reads as 3 cells, or 0.15.
  if (out.mesh->npolys == 0)
    Fail(
        fmt::format("{} triangles give no walkable polygon for an agent of radius {} and "
                    "height {} (surfaces too small, too steep or too low?)",
                    ntris, cfg.walkableRadius * cfg.cs, cfg.walkableHeight * cfg.ch));
  Check(out.detail && rcBuildPolyMeshDetail(&ctx, *out.mesh, chf, cfg.detailSampleDist,
                                            cfg.detailSampleMaxError, *out.detail),
        ctx, "detail mesh");
  // Recast leaves the flags for the caller to fill in.
  for (int i = 0; i < out.mesh->npolys; ++i)
    out.mesh->flags[i] = out.mesh->areas[i] == RC_NULL_AREA ? 0 : kWalkableFlag;
  return out;
}

// Owns the packed tile until a mesh takes it over. Detour allocates the bytes, so dtFree must
// release them.
struct TileData {
  std::unique_ptr<unsigned char, void (*)(void*)> bytes{nullptr, dtFree};
  int size = 0;
};

// Detour copies the arrays into one block, so the polygons may be freed afterwards. Vertices stay
// in cell units, with bmin, cs and ch to convert them; the agent sizes are passed in world units,
// not cells.
TileData PackTile(const Polygons& polys, const NavSettings& s) {
  const rcPolyMesh& pm = *polys.mesh;
  const rcPolyMeshDetail& dm = *polys.detail;
  dtNavMeshCreateParams params{};
  params.verts = pm.verts;
  params.vertCount = pm.nverts;
  params.polys = pm.polys;
  params.polyAreas = pm.areas;
  params.polyFlags = pm.flags;
  params.polyCount = pm.npolys;
  params.nvp = pm.nvp;
  params.detailMeshes = dm.meshes;
  params.detailVerts = dm.verts;
  params.detailVertsCount = dm.nverts;
  params.detailTris = dm.tris;
  params.detailTriCount = dm.ntris;
  params.walkableHeight = s.agentHeight;
  params.walkableRadius = s.agentRadius;
  params.walkableClimb = s.agentClimb;
  rcVcopy(params.bmin, pm.bmin);
  rcVcopy(params.bmax, pm.bmax);
  params.cs = pm.cs;
  params.ch = pm.ch;
  // The bounding tree lets box queries skip most of the tile's polygons.
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&params, &data, &size))
    Fail(fmt::format("packing {} polygons with {} vertices failed", pm.npolys, pm.nverts));
  TileData tile;
  tile.bytes.reset(data);
  tile.size = size;
  return tile;
}

}  // namespace

void AppendWalkableQuad(const glm::vec3 (&corners)[4], std::vector<glm::vec3>& verts,
                        std::vector<int>& tris) {
  // Taken before the insert, so the new indices start at the first new corner. With 4 vertices
  // present, an upward quad adds 4 5 6 and 4 6 7, a flipped one 4 6 5 and 4 7 6.
  const int base = static_cast<int>(verts.size());
  verts.insert(verts.end(), std::begin(corners), std::end(corners));
  // Recast's upward normal is cross(v1 - v0, v2 - v0).
  const bool up = glm::cross(corners[1] - corners[0], corners[2] - corners[0]).y >= 0.0f;
  if (up)
    tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  else
    tris.insert(tris.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
}

// A centre at y 1 with a height of 0.5 gives a face at y 1.25. Only the top is added, so the box's
// sides and underside don't block anything.
void AppendBoxTop(glm::vec3 centre, glm::vec3 size, std::vector<glm::vec3>& verts, std::vector<int>& tris) {
  const glm::vec3 half = size * 0.5f;
  const float top = centre.y + half.y;
  const glm::vec3 corners[4] = {{centre.x - half.x, top, centre.z - half.z},
                                {centre.x - half.x, top, centre.z + half.z},
                                {centre.x + half.x, top, centre.z + half.z},
                                {centre.x + half.x, top, centre.z - half.z}};
  AppendWalkableQuad(corners, verts, tris);
}

// Defined here because the header merely forward-declares the Detour types.
void NavMesh::DetourFree::operator()(dtNavMesh* mesh) const {
  dtFreeNavMesh(mesh);
}
void NavMesh::DetourFree::operator()(dtNavMeshQuery* query) const {
  dtFreeNavMeshQuery(query);
}

// Validation comes first, since the later steps divide by the settings and index with the
// triangles.
NavMesh NavMesh::Build(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                       const NavSettings& settings) {
  ValidateSettings(settings);
  ValidateGeometry(verts, tris);
  const std::vector<float> flat = Flatten(verts);
  const rcConfig cfg = MakeConfig(settings, flat);
  BuildContext ctx;
  const auto chf = Voxelize(ctx, cfg, flat, tris);
  const Polygons polys = Polygonize(ctx, cfg, *chf, static_cast<int>(tris.size() / 3));
  TileData tile = PackTile(polys, settings);

  std::unique_ptr<dtNavMesh, DetourFree> mesh(dtAllocNavMesh());
  // DT_TILE_FREE_DATA makes the mesh free the bytes, but only once init succeeds. On failure the
  // tile still owns them and frees them as the exception leaves.
  if (!mesh || dtStatusFailed(mesh->init(tile.bytes.get(), tile.size, DT_TILE_FREE_DATA)))
    Fail("Detour refused the built tile");
  tile.bytes.release();  // the mesh frees it now
  return NavMesh(std::move(mesh), settings);
}

// The query keeps a plain pointer to the mesh, so mesh_ is declared, and therefore set, before
// query_.
NavMesh::NavMesh(std::unique_ptr<dtNavMesh, DetourFree> mesh, const NavSettings& settings)
    : settings_(settings), mesh_(std::move(mesh)), query_(dtAllocNavMeshQuery()) {
  if (!query_ || dtStatusFailed(query_->init(mesh_.get(), kQueryNodes)))
    Fail("could not set up the mesh query");
}

// Moving is sound because the Detour mesh stays at its heap address, and the query's pointer to it
// still holds.
NavMesh::NavMesh(NavMesh&&) noexcept = default;
NavMesh& NavMesh::operator=(NavMesh&&) noexcept = default;
NavMesh::~NavMesh() = default;

namespace {

// Visits every polygon touching the query box and keeps the closest point, so
// the answer is the Euclidean nearest rather than Detour's climb-biased one.
class ClosestPolygonPoint : public dtPolyQuery {
 public:
  ClosestPolygonPoint(const dtNavMeshQuery& query, const float* centre) : query_(query), centre_(centre) {}

  // Detour may call this several times for one query, in batches, so the best result is kept
  // across calls. On equal distances the first polygon wins.
  void process(const dtMeshTile*, dtPoly**, dtPolyRef* refs, int count) override {
    for (int i = 0; i < count; ++i) {
      float closest[3];
      if (dtStatusFailed(query_.closestPointOnPoly(refs[i], centre_, closest, nullptr))) continue;
      const float d2 = dtVdistSqr(centre_, closest);
      if (d2 < bestDistanceSquared) {
        bestDistanceSquared = d2;
        best = {{closest[0], closest[1], closest[2]}, refs[i]};
      }
    }
  }

  float bestDistanceSquared = FLT_MAX;
  NavPoint best;

 private:
  const dtNavMeshQuery& query_;
  const float* centre_;
};

}  // namespace

std::optional<glm::vec3> NavMesh::NearestPoint(glm::vec3 p, float maxDistance) const {
  const std::optional<NavPoint> nearest = NearestPolygon(p, maxDistance);
  if (!nearest) return std::nullopt;
  return nearest->position;
}

// Searches a cube round p, then applies the true distance. With maxDistance 1, a point 0.8 away in
// both x and z is inside the cube but has a squared distance of 1.28, so it is refused. A negative
// or NaN distance gives no result.
std::optional<NavPoint> NavMesh::NearestPolygon(glm::vec3 p, float maxDistance) const {
  if (!(maxDistance >= 0.0f)) return std::nullopt;
  const float centre[3] = {p.x, p.y, p.z};
  const float halfExtents[3] = {maxDistance, maxDistance, maxDistance};
  const dtQueryFilter filter;
  ClosestPolygonPoint visitor(*query_, centre);
  query_->queryPolygons(centre, halfExtents, &filter, &visitor);
  if (visitor.bestDistanceSquared > maxDistance * maxDistance) return std::nullopt;
  return visitor.best;
}

int NavMesh::PolygonCount() const {
  // The const reference matters: it selects the public getTile, as Detour keeps the non-const one
  // private.
  const dtNavMesh& mesh = *mesh_;
  const dtMeshTile* tile = mesh.getTile(0);
  return tile && tile->header ? tile->header->polyCount : 0;
}

}  // namespace finlines
