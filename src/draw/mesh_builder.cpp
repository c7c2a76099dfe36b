/*
 * Builds triangle meshes in code: basic solids first, then fish, sharks, a coin, a hand and a
 * wheel put together from them. Helpers push vertices and index triples into a MeshData; composite
 * shapes model their parts near the origin and join them with Append, which takes positions,
 * normals, colours and tint weights through a transform. Triangles are wound counter-clockwise
 * seen from outside, and new shapes have to keep to that. Rounded surfaces share vertices between
 * faces, while flat faces and caps get copies with normals of their own.
 */
#include "draw/mesh_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/spline.hpp>

namespace finlines::render {
namespace {

constexpr float kPi = glm::pi<float>();
constexpr float kTwoPi = glm::two_pi<float>();

// Returns the new vertex's index, from which callers reckon the ones that follow. tintWeight keeps
// its default until a caller sets it. The position comes by value, so it may be read from
// mesh.vertices itself, as Tube's caps do, though the push can move that storage.
std::uint32_t AddVertex(MeshData& mesh, glm::vec3 position, glm::vec3 normal, glm::vec4 colour) {
  mesh.vertices.push_back({position, normal, colour});
  return static_cast<std::uint32_t>(mesh.vertices.size() - 1);
}

void AddTriangle(MeshData& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

void AddQuad(MeshData& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  AddTriangle(mesh, a, b, c);
  AddTriangle(mesh, a, c, d);
}

// Area-weighted face normals summed per vertex: rounded shapes built from
// shared vertices come out smooth, including across the wrap seam.
void SmoothNormals(MeshData& mesh, std::size_t firstVertex, std::size_t firstIndex) {
  for (std::size_t v = firstVertex; v < mesh.vertices.size(); ++v) mesh.vertices[v].normal = glm::vec3(0.0f);
  for (std::size_t i = firstIndex; i + 2 < mesh.indices.size(); i += 3) {
    Vertex& a = mesh.vertices[mesh.indices[i]];
    Vertex& b = mesh.vertices[mesh.indices[i + 1]];
    Vertex& c = mesh.vertices[mesh.indices[i + 2]];
    // The cross product is twice the triangle's area long, so adding it unnormalised gives the
    // weighting: a triangle of area 3 pulls three times as hard as one of area 1.
    const glm::vec3 face = glm::cross(b.position - a.position, c.position - a.position);
    a.normal += face;
    b.normal += face;
    c.normal += face;
  }
  for (std::size_t v = firstVertex; v < mesh.vertices.size(); ++v) {
    glm::vec3& n = mesh.vertices[v].normal;
    const float length = glm::length(n);
    // A vertex that no triangle uses, or whose faces cancel out, has no direction; it gets
    // straight up instead of a division by zero.
    n = length > 1e-12f ? n / length : glm::vec3(0.0f, 1.0f, 0.0f);
  }
}

// A closed body swept along its rings (each ring the same count, in
// counter-clockwise order seen from the `end` side), shut by the two poles.
using ColourAt = std::function<glm::vec4(glm::vec3)>;

// Vertices go in as start pole, rings, end pole, and the triangles are found from that layout. At
// least one ring is needed, as the first gives the ring size. R rings of S points make 2 * R * S
// triangles, so 3 rings of 6 make 36. Normals stay empty until the smoothing at the end, when the
// triangles are complete.
MeshData Loft(const std::vector<std::vector<glm::vec3>>& rings, glm::vec3 start, glm::vec3 end,
              const ColourAt& colourAt) {
  MeshData mesh;
  const auto ringSize = static_cast<std::uint32_t>(rings.front().size());
  const std::uint32_t startPole = AddVertex(mesh, start, {}, colourAt(start));
  for (const auto& ring : rings) {
    for (const glm::vec3& p : ring) AddVertex(mesh, p, {}, colourAt(p));
  }
  const std::uint32_t endPole = AddVertex(mesh, end, {}, colourAt(end));
  auto at = [&](std::size_t ring, std::uint32_t i) {
    // The 1 skips the start pole and the modulo closes the ring: with 6 points a ring, at(2, 6) is
    // 1 + 12 + 0 = 13, the same vertex as at(2, 0).
    return static_cast<std::uint32_t>(1 + ring * ringSize + (i % ringSize));
  };
  for (std::uint32_t i = 0; i < ringSize; ++i) AddTriangle(mesh, startPole, at(0, i + 1), at(0, i));
  for (std::size_t r = 0; r + 1 < rings.size(); ++r) {
    for (std::uint32_t i = 0; i < ringSize; ++i)
      AddQuad(mesh, at(r, i), at(r, i + 1), at(r + 1, i + 1), at(r + 1, i));
  }
  const std::size_t last = rings.size() - 1;
  for (std::uint32_t i = 0; i < ringSize; ++i) AddTriangle(mesh, endPole, at(last, i), at(last, i + 1));
  SmoothNormals(mesh, 0, 0);
  return mesh;
}

ColourAt Flat(glm::vec4 colour) {
  return [colour](glm::vec3) { return colour; };
}

// A body along +Z from z0 to z1 whose elliptic cross-section has the given
// half width and half height at each fraction t of its length, with a ring at
// each of `ringsAt` (between 0 and 1, in order).
MeshData SweptBody(float z0, float z1, const std::vector<float>& ringsAt, int sides,
                   const std::function<glm::vec2(float)>& halfSize, const ColourAt& colourAt,
                   float yOffset = 0.0f) {
  std::vector<std::vector<glm::vec3>> ringPoints;
  for (const float t : ringsAt) {
    const glm::vec2 half = halfSize(t);
    std::vector<glm::vec3> ring;
    for (int s = 0; s < sides; ++s) {
      const float a = kTwoPi * static_cast<float>(s) / static_cast<float>(sides);
      // The angle runs from +X towards +Y, counter-clockwise seen from +Z, as Loft asks; so z1
      // must be greater than z0.
      ring.push_back({half.x * std::cos(a), yOffset + half.y * std::sin(a), glm::mix(z0, z1, t)});
    }
    ringPoints.push_back(ring);
  }
  return Loft(ringPoints, {0.0f, yOffset, z0}, {0.0f, yOffset, z1}, colourAt);
}

// The rings for `rings` even spans from pole to pole.
std::vector<float> EvenlyApart(int rings) {
  // The poles are left out because Loft adds them: 8 spans give 7 rings, at 1/8 to 7/8. One span
  // gives no ring, which Loft can't take.
  std::vector<float> ringsAt;
  for (int r = 1; r < rings; ++r) ringsAt.push_back(static_cast<float>(r) / static_cast<float>(rings));
  return ringsAt;
}

// A convex outline in the plane of `u` and `v`, given some thickness along
// their normal; fins and tails are made from these.
MeshData FlatFin(std::vector<glm::vec2> outline, glm::vec3 u, glm::vec3 v, float thickness,
                 glm::vec4 colour) {
  // Outlines are written either way round; wind them counter-clockwise so
  // each face's triangles agree with its normal.
  float twiceArea = 0.0f;
  // The shoelace sum is negative for a clockwise outline. The side fins of fish and shark depend
  // on the flip, since a side of -1 mirrors their outline and turns it round.
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const glm::vec2& a = outline[i];
    const glm::vec2& b = outline[(i + 1) % outline.size()];
    twiceArea += a.x * b.y - b.x * a.y;
  }
  if (twiceArea < 0.0f) std::reverse(outline.begin(), outline.end());
  MeshData mesh;
  const glm::vec3 n = glm::normalize(glm::cross(u, v));
  const glm::vec3 offset = n * (thickness * 0.5f);
  const auto count = static_cast<std::uint32_t>(outline.size());
  auto point = [&](std::uint32_t i) { return u * outline[i].x + v * outline[i].y; };
  // The faces have separate vertices because their normals are opposite. Each is a fan from the
  // outline's first point, which is why the outline must be convex.
  for (int side = 0; side < 2; ++side) {
    const float sign = side == 0 ? 1.0f : -1.0f;
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (std::uint32_t i = 0; i < count; ++i) AddVertex(mesh, point(i) + offset * sign, n * sign, colour);
    for (std::uint32_t i = 1; i + 1 < count; ++i) {
      if (side == 0)
        AddTriangle(mesh, base, base + i, base + i + 1);
      else
        AddTriangle(mesh, base, base + i + 1, base + i);
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t j = (i + 1) % count;
    // With the outline counter-clockwise, edge cross n points outwards: an edge along +u gives -v.
    // Neighbouring points must differ, or there is no direction to normalise.
    const glm::vec3 edgeNormal = glm::normalize(glm::cross(point(j) - point(i), n));
    const std::uint32_t a = AddVertex(mesh, point(i) + offset, edgeNormal, colour);
    const std::uint32_t b = AddVertex(mesh, point(j) + offset, edgeNormal, colour);
    const std::uint32_t c = AddVertex(mesh, point(j) - offset, edgeNormal, colour);
    const std::uint32_t d = AddVertex(mesh, point(i) - offset, edgeNormal, colour);
    AddQuad(mesh, a, d, c, b);
  }
  return mesh;
}

// A fin as thin as it can be closed: its rim is a sharp edge, and only the root, from which every rim
// point is seen in turn, has thickness. A fan each side and two slivers along the first and last rim
// edges: n - 2 triangles a side and two more, for n points.
MeshData ThinFin(glm::vec2 root, std::vector<glm::vec2> rim, glm::vec3 u, glm::vec3 v, float thickness,
                 glm::vec4 colour) {
  float turning = 0.0f;
  for (std::size_t i = 0; i + 1 < rim.size(); ++i) {
    const glm::vec2 a = rim[i] - root;
    const glm::vec2 b = rim[i + 1] - root;
    turning += a.x * b.y - b.x * a.y;
  }
  if (turning < 0.0f) std::reverse(rim.begin(), rim.end());
  MeshData mesh;
  const glm::vec3 n = glm::normalize(glm::cross(u, v));
  const glm::vec3 offset = n * (thickness * 0.5f);
  auto point = [&](glm::vec2 p) { return u * p.x + v * p.y; };
  const auto count = static_cast<std::uint32_t>(rim.size());
  for (int side = 0; side < 2; ++side) {
    const float sign = side == 0 ? 1.0f : -1.0f;
    const std::uint32_t centre = AddVertex(mesh, point(root) + offset * sign, n * sign, colour);
    // Both sides put their rim points in the fin's middle plane, so the faces meet there with no
    // wall between them; the points are doubled only for the opposite normals.
    for (const glm::vec2& p : rim) AddVertex(mesh, point(p), n * sign, colour);
    for (std::uint32_t i = 1; i < count; ++i) {
      if (side == 0)
        AddTriangle(mesh, centre, centre + i, centre + i + 1);
      else
        AddTriangle(mesh, centre, centre + i + 1, centre + i);
    }
  }
  const glm::vec3 top = point(root) + offset;
  const glm::vec3 bottom = point(root) - offset;
  auto sliver = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 face = glm::normalize(glm::cross(b - a, c - a));
    AddTriangle(mesh, AddVertex(mesh, a, face, colour), AddVertex(mesh, b, face, colour),
                AddVertex(mesh, c, face, colour));
  };
  // These close the gaps between the two root points and the rim's ends. The gaps face opposite
  // ways round the fin, so one goes from top to bottom and the other from bottom to top.
  sliver(top, point(rim.back()), bottom);
  sliver(bottom, point(rim.front()), top);
  return mesh;
}

// The fewest triangles a closed ball can have: a tetrahedron, a face up and a corner down, lit as a
// ball. For eyes a few pixels across, where its corners are lost.
MeshData Tetrahedron(float radius, glm::vec4 colour) {
  MeshData mesh;
  // The upper corners are radius / 3 above the centre and this far from the axis, which puts them
  // on the ball: 8/9 + 1/9 = 1.
  const float ring = radius * std::sqrt(8.0f / 9.0f);
  const std::uint32_t bottom = AddVertex(mesh, {0, -radius, 0}, {0, -1, 0}, colour);
  for (int k = 0; k < 3; ++k) {
    const float a = kTwoPi * static_cast<float>(k) / 3.0f;
    const glm::vec3 p(ring * std::cos(a), radius / 3.0f, -ring * std::sin(a));
    AddVertex(mesh, p, glm::normalize(p), colour);
  }
  AddTriangle(mesh, bottom + 1, bottom + 2, bottom + 3);
  for (std::uint32_t k = 0; k < 3; ++k) AddTriangle(mesh, bottom, bottom + 1 + (k + 1) % 3, bottom + 1 + k);
  return mesh;
}

// A cylinder turned to lie between the points, with a whole sphere at each end. The points must
// differ, since the axis is divided by its length.
MeshData Capsule(glm::vec3 from, glm::vec3 to, float radius, glm::vec4 colour) {
  MeshData mesh;
  const glm::vec3 axis = to - from;
  const float length = glm::length(axis);
  const glm::vec3 dir = axis / length;
  // The cross product shrinks to zero when helper and dir are parallel, so a dir close to vertical
  // takes X in place of Y.
  const glm::vec3 helper = std::abs(dir.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  const glm::vec3 x = glm::normalize(glm::cross(helper, dir));
  const glm::vec3 z = glm::cross(x, dir);
  // The columns say where X, Y and Z go: Y, the cylinder's own axis, goes to dir. With z as x
  // cross dir the frame is right-handed, so Append sees no mirroring.
  const glm::mat4 frame(glm::vec4(x, 0), glm::vec4(dir, 0), glm::vec4(z, 0),
                        glm::vec4((from + to) * 0.5f, 1));
  mesh.Append(Cylinder(radius, length, 12, colour), frame);
  mesh.Append(Sphere(radius, 12, 6, colour), glm::translate(glm::mat4(1.0f), from));
  mesh.Append(Sphere(radius, 12, 6, colour), glm::translate(glm::mat4(1.0f), to));
  return mesh;
}

glm::vec4 Mix(glm::vec4 a, glm::vec4 b, float t) {
  return glm::vec4(glm::mix(glm::vec3(a), glm::vec3(b), t), a.w);
}

glm::mat4 Translate(glm::vec3 p) {
  return glm::translate(glm::mat4(1.0f), p);
}

glm::mat4 Scale(glm::vec3 s) {
  return glm::scale(glm::mat4(1.0f), s);
}

}  // namespace

void MeshData::Append(const MeshData& other, const glm::mat4& transform) {
  const auto base = static_cast<std::uint32_t>(vertices.size());
  // The inverse transpose keeps normals at right angles to the surface when the scale differs
  // between axes, as for the hand's palm. It needs a transform that can be inverted, so no axis
  // may be scaled to zero.
  const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(transform)));
  for (const Vertex& v : other.vertices) {
    const glm::vec3 n = normalMatrix * v.normal;
    const float length = glm::length(n);
    vertices.push_back({glm::vec3(transform * glm::vec4(v.position, 1.0f)), length > 0 ? n / length : n,
                        v.colour, v.tintWeight});
  }
  // A mirroring transform turns windings inside out; swap two corners back.
  const bool mirrored = glm::determinant(glm::mat3(transform)) < 0.0f;
  for (std::size_t i = 0; i + 2 < other.indices.size(); i += 3) {
    indices.push_back(base + other.indices[i]);
    indices.push_back(base + other.indices[mirrored ? i + 2 : i + 1]);
    indices.push_back(base + other.indices[mirrored ? i + 1 : i + 2]);
  }
}

void MeshData::Recolour(const glm::vec4& colour) {
  for (Vertex& v : vertices) v.colour = colour;
}

// Returns the mesh itself, so a part can be marked while it is handed to Append. On a temporary
// the reference lasts only to the end of that statement.
MeshData& MeshData::Untinted() {
  for (Vertex& v : vertices) v.tintWeight = 0.0f;
  return *this;
}

MeshData Box(glm::vec3 size, glm::vec4 colour) {
  MeshData mesh;
  const glm::vec3 h = size * 0.5f;
  const std::array<glm::vec3, 6> normals{
      {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
  for (const glm::vec3& n : normals) {
    // u and v = n cross u span the face, and u cross v gives n back, so the corner order a, b, c,
    // d is counter-clockwise on all six faces.
    const glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(n.y, 0, 0) : glm::vec3(-n.z, 0, n.x);
    const glm::vec3 v = glm::cross(n, u);
    // The sum has 1 or -1 in each component, so multiplying by h gives a corner. For size (2, 4,
    // 6) and n = (1, 0, 0), corner(1, 1) is (1, -1, 1) * (1, 2, 3) = (1, -2, 3).
    auto corner = [&](float a, float b) { return (n + u * a + v * b) * h; };
    const std::uint32_t a = AddVertex(mesh, corner(-1, -1), n, colour);
    const std::uint32_t b = AddVertex(mesh, corner(1, -1), n, colour);
    const std::uint32_t c = AddVertex(mesh, corner(1, 1), n, colour);
    const std::uint32_t d = AddVertex(mesh, corner(-1, 1), n, colour);
    AddQuad(mesh, a, b, c, d);
  }
  return mesh;
}

// Rings climb from the bottom pole to the top one, and Loft joins them. stacks must be at least 2,
// or there is no ring; 5 slices and 3 stacks give two rings and 20 triangles.
MeshData Sphere(float radius, int slices, int stacks, glm::vec4 colour) {
  std::vector<std::vector<glm::vec3>> rings;
  for (int s = 1; s < stacks; ++s) {
    const float phi = kPi * static_cast<float>(s) / static_cast<float>(stacks);
    std::vector<glm::vec3> ring;
    for (int i = 0; i < slices; ++i) {
      const float theta = kTwoPi * static_cast<float>(i) / static_cast<float>(slices);
      // The negative sine makes the ring run counter-clockwise seen from above, the side of the
      // end pole.
      ring.push_back(radius * glm::vec3(std::sin(phi) * std::cos(theta), -std::cos(phi),
                                        -std::sin(phi) * std::sin(theta)));
    }
    rings.push_back(ring);
  }
  MeshData mesh = Loft(rings, {0, -radius, 0}, {0, radius, 0}, Flat(colour));
  // The ball is centred on the origin, so a position's direction is its exact normal; Loft's
  // averaged one would be off on a coarse ball.
  for (Vertex& v : mesh.vertices) v.normal = glm::normalize(v.position);
  return mesh;
}

// Centred on the origin, axis along Y. Rim points are stored once with outward normals for the
// side and again with normals along Y for the caps, so the edge stays sharp.
MeshData Cylinder(float radius, float height, int segments, glm::vec4 colour) {
  MeshData mesh;
  const float h = height * 0.5f;
  const auto count = static_cast<std::uint32_t>(segments);
  auto dir = [&](std::uint32_t i) {
    const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
    return glm::vec3(std::cos(a), 0.0f, -std::sin(a));
  };
  const auto side = static_cast<std::uint32_t>(mesh.vertices.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    AddVertex(mesh, dir(i) * radius + glm::vec3(0, -h, 0), dir(i), colour);
    AddVertex(mesh, dir(i) * radius + glm::vec3(0, h, 0), dir(i), colour);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t j = (i + 1) % count;
    AddQuad(mesh, side + 2 * i, side + 2 * j, side + 2 * j + 1, side + 2 * i + 1);
  }
  for (float y : {-h, h}) {
    const glm::vec3 n(0, y > 0 ? 1.0f : -1.0f, 0);
    const std::uint32_t centre = AddVertex(mesh, {0, y, 0}, n, colour);
    for (std::uint32_t i = 0; i < count; ++i)
      AddVertex(mesh, dir(i) * radius + glm::vec3(0, y, 0), n, colour);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t a = centre + 1 + i;
      const std::uint32_t b = centre + 1 + (i + 1) % count;
      if (y > 0)
        AddTriangle(mesh, centre, a, b);
      else
        AddTriangle(mesh, centre, b, a);
    }
  }
  return mesh;
}

MeshData Cone(float radius, float height, int segments, glm::vec4 colour) {
  MeshData mesh;
  const auto count = static_cast<std::uint32_t>(segments);
  // The side goes in by radius while it climbs height, so its normal rises radius / height for
  // each unit out. For radius 3 and height 4 that is (1, 0.75), at right angles to (-3, 4): -3 + 3
  // = 0.
  const float slope = radius / height;
  for (std::uint32_t i = 0; i < count; ++i) {
    const float a0 = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
    const float a1 = kTwoPi * static_cast<float>(i + 1) / static_cast<float>(segments);
    const float am = (a0 + a1) * 0.5f;
    auto dir = [](float a) { return glm::vec3(std::cos(a), 0.0f, -std::sin(a)); };
    auto normal = [&](float a) { return glm::normalize(dir(a) + glm::vec3(0, slope, 0)); };
    const std::uint32_t p0 = AddVertex(mesh, dir(a0) * radius, normal(a0), colour);
    const std::uint32_t p1 = AddVertex(mesh, dir(a1) * radius, normal(a1), colour);
    // No single normal suits the tip, so each segment has its own copy with the normal of its
    // middle angle.
    const std::uint32_t tip = AddVertex(mesh, {0, height, 0}, normal(am), colour);
    AddTriangle(mesh, p0, p1, tip);
  }
  const std::uint32_t centre = AddVertex(mesh, {0, 0, 0}, {0, -1, 0}, colour);
  for (std::uint32_t i = 0; i < count; ++i) {
    const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
    AddVertex(mesh, glm::vec3(std::cos(a), 0.0f, -std::sin(a)) * radius, {0, -1, 0}, colour);
  }
  for (std::uint32_t i = 0; i < count; ++i)
    AddTriangle(mesh, centre, centre + 1 + (i + 1) % count, centre + 1 + i);
  return mesh;
}

// A torus round the Y axis whose outer edge is at majorRadius + minorRadius. No seam vertices are
// stored; the index function wraps in both directions.
MeshData Ring(float majorRadius, float minorRadius, int majorSegments, int minorSegments, glm::vec4 colour) {
  MeshData mesh;
  const auto major = static_cast<std::uint32_t>(majorSegments);
  const auto minor = static_cast<std::uint32_t>(minorSegments);
  for (std::uint32_t i = 0; i < major; ++i) {
    const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(major);
    const glm::vec3 out(std::cos(a), 0.0f, -std::sin(a));
    for (std::uint32_t j = 0; j < minor; ++j) {
      const float b = kTwoPi * static_cast<float>(j) / static_cast<float>(minor);
      const glm::vec3 n = out * std::cos(b) + glm::vec3(0, std::sin(b), 0);
      AddVertex(mesh, out * majorRadius + n * minorRadius, n, colour);
    }
  }
  auto at = [&](std::uint32_t i, std::uint32_t j) { return (i % major) * minor + (j % minor); };
  for (std::uint32_t i = 0; i < major; ++i) {
    for (std::uint32_t j = 0; j < minor; ++j)
      AddQuad(mesh, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  }
  return mesh;
}

MeshData Plane(glm::vec2 size, glm::vec4 colour) {
  MeshData mesh;
  const glm::vec2 h = size * 0.5f;
  const glm::vec3 up(0, 1, 0);
  const std::uint32_t a = AddVertex(mesh, {-h.x, 0, h.y}, up, colour);
  const std::uint32_t b = AddVertex(mesh, {h.x, 0, h.y}, up, colour);
  const std::uint32_t c = AddVertex(mesh, {h.x, 0, -h.y}, up, colour);
  const std::uint32_t d = AddVertex(mesh, {-h.x, 0, -h.y}, up, colour);
  AddQuad(mesh, a, b, c, d);
  return mesh;
}

// A Catmull-Rom curve through the given points. A span gives its start and subdivisions - 1 points
// after it, and the last point is added separately because t stops short of 1: four points at 3
// subdivisions give 3 * 3 + 1 = 10. Fewer than three points have no bend to smooth and come back
// unchanged.
std::vector<glm::vec3> SmoothPolyline(const std::vector<glm::vec3>& points, int subdivisions) {
  if (points.size() < 3 || subdivisions < 2) return points;
  std::vector<glm::vec3> out;
  const std::size_t last = points.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    const glm::vec3& p0 = points[i == 0 ? 0 : i - 1];
    const glm::vec3& p3 = points[std::min(i + 2, last)];
    for (int s = 0; s < subdivisions; ++s) {
      const float t = static_cast<float>(s) / static_cast<float>(subdivisions);
      out.push_back(glm::catmullRom(p0, points[i], points[i + 1], p3, t));
    }
  }
  out.push_back(points.back());
  return out;
}

// Sweeps a circle along the line: a ring of vertices at each kept point, quads between
// neighbouring rings, then the caps. The rings go in first, so ring i starts at i * sides, and
// quads and caps both count on that. Fewer than two distinct points give an empty mesh.
MeshData Tube(const std::vector<glm::vec3>& polyline, const TubeStyle& style) {
  std::vector<glm::vec3> points;
  for (const glm::vec3& p : polyline) {
    // Repeated points are dropped, as two equal ones at an end would leave a zero vector for the
    // tangent to normalise.
    if (points.empty() || glm::distance(points.back(), p) > 1e-5f) points.push_back(p);
  }
  MeshData mesh;
  if (points.size() < 2) return mesh;
  const std::size_t count = points.size();
  auto tangent = [&](std::size_t i) {
    const glm::vec3 d = points[std::min(i + 1, count - 1)] - points[i == 0 ? 0 : i - 1];
    return glm::normalize(d);
  };
  const glm::vec3 t0 = tangent(0);
  glm::vec3 normal =
      glm::normalize(glm::cross(t0, std::abs(t0.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0)));
  const auto sides = static_cast<std::uint32_t>(style.sides);
  std::vector<glm::vec3> tangents;
  for (std::size_t i = 0; i < count; ++i) {
    const glm::vec3 t = tangent(i);
    tangents.push_back(t);
    // Parallel transport: keep the previous normal, minus its part along the
    // new tangent, so the rings do not spin around the line.
    const glm::vec3 carried = normal - glm::dot(normal, t) * t;
    // Where the line turns to run along the old normal, almost nothing is left to normalise, so
    // the old one is kept.
    if (glm::length(carried) > 1e-4f) normal = glm::normalize(carried);
    const glm::vec3 binormal = glm::cross(t, normal);
    for (std::uint32_t s = 0; s < sides; ++s) {
      const float a = kTwoPi * static_cast<float>(s) / static_cast<float>(sides);
      const glm::vec3 n = normal * std::cos(a) + binormal * std::sin(a);
      AddVertex(mesh, points[i] + n * style.radius, n, style.colour);
    }
  }
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    for (std::uint32_t s = 0; s < sides; ++s) {
      const std::uint32_t a = i * sides + s;
      const std::uint32_t b = i * sides + (s + 1) % sides;
      AddQuad(mesh, a, b, b + sides, a + sides);
    }
  }
  if (!style.caps) return mesh;
  for (std::size_t end : {std::size_t{0}, count - 1}) {
    const glm::vec3 n = end == 0 ? -tangents.front() : tangents.back();
    const auto ringStart = static_cast<std::uint32_t>(end * sides);
    const std::uint32_t centre = AddVertex(mesh, points[end], n, style.colour);
    for (std::uint32_t s = 0; s < sides; ++s)
      AddVertex(mesh, mesh.vertices[ringStart + s].position, n, style.colour);
    for (std::uint32_t s = 0; s < sides; ++s) {
      const std::uint32_t a = centre + 1 + s;
      const std::uint32_t b = centre + 1 + (s + 1) % sides;
      // The start cap faces back along the line, so it needs the other winding.
      if (end == 0)
        AddTriangle(mesh, centre, b, a);
      else
        AddTriangle(mesh, centre, a, b);
    }
  }
  return mesh;
}

FishLook FishLookForLevel(int level) {
  static const std::array<glm::vec4, 7> kColours{{
      // Saturated hues far apart on the colour wheel, so neighbouring levels never read alike even
      // through the water.
      {1.00f, 0.40f, 0.00f, 1.0f},  // orange
      {1.00f, 0.86f, 0.00f, 1.0f},  // yellow
      {0.20f, 0.80f, 0.10f, 1.0f},  // green
      {0.00f, 0.75f, 0.95f, 1.0f},  // cyan
      {0.15f, 0.30f, 1.00f, 1.0f},  // blue
      {0.65f, 0.15f, 0.95f, 1.0f},  // purple
      {1.00f, 0.10f, 0.50f, 1.0f},  // magenta
  }};
  // Levels outside 1 to 7 take the nearest end, which keeps the table index in bounds. Size goes
  // up 0.1 a level, from 0.8 at level 1 to 1.4 at level 7.
  const int index = std::clamp(level, 1, 7) - 1;
  return {kColours[static_cast<std::size_t>(index)], 0.8f + 0.1f * static_cast<float>(index)};
}

namespace {

constexpr float kFishTailZ = -0.42f;
constexpr float kFishNoseZ = 0.5f;
constexpr float kFishEyeAt = 0.8f;  // fraction of the body from tail to nose
constexpr glm::vec4 kPupil{0.08f, 0.08f, 0.12f, 1.0f};

// Half width and half height at fraction t from tail to nose. The power 0.8 moves the thickest
// place towards the tail, to t of about 0.42, where the half height is 0.05 + 0.27 = 0.32. t must
// stay below 1: from there on the sine can be negative, and a negative number to a fractional
// power is NaN.
glm::vec2 FishHalfSize(float t) {
  const float h = 0.05f + 0.27f * std::pow(std::sin(kPi * std::pow(t, 0.8f)), 0.55f);
  return glm::vec2(h * 0.72f, h);
}

// The edges are given high to low, so the value rises as y falls: 0 from y 0.02 up, 0.5 at -0.09,
// 1 from -0.2 down.
float FishBellyAt(glm::vec3 p) {
  return glm::smoothstep(0.02f, -0.2f, p.y);
}

MeshData FishBody(const std::vector<float>& ringsAt, int sides, glm::vec4 colour) {
  const glm::vec4 belly = Mix(colour, kWhite, 0.35f);
  auto bodyColour = [=](glm::vec3 p) { return Mix(colour, belly, FishBellyAt(p)); };
  MeshData mesh = SweptBody(kFishTailZ, kFishNoseZ, ringsAt, sides, FishHalfSize, bodyColour);
  // The belly is the body colour mixed towards white, so a tint keeps it lighter.
  for (Vertex& v : mesh.vertices) v.tintWeight = 1.0f - 0.35f * FishBellyAt(v.position);
  return mesh;
}

// The middle of the eye on a side (-1 or 1), a little inside the body.
glm::vec3 FishEye(float side) {
  const glm::vec2 half = FishHalfSize(kFishEyeAt);
  return {side * half.x * 0.78f, half.y * 0.32f, glm::mix(kFishTailZ, kFishNoseZ, kFishEyeAt)};
}

glm::vec4 FishFinColour(glm::vec4 body) {
  // Fins come out at 0.65 + 0.35 * 0.55, about 0.84 of the body colour.
  return Mix(body, glm::vec4(0.55f * glm::vec3(body), 1.0f), 0.35f);
}

// Low-poly: a fish covers a few hundred pixels at phone size, so a coarse body with flat fins and two
// small eyes reads as well as a smooth one at a tenth of the triangles.
MeshData DetailedFish(glm::vec4 colour, bool light) {
  MeshData mesh = FishBody(EvenlyApart(light ? 6 : 8), light ? 6 : 7, colour);
  const glm::vec4 fin = FishFinColour(colour);
  const glm::vec3 z(0, 0, 1);
  const glm::vec3 y(0, 1, 0);
  const glm::vec3 x(1, 0, 0);
  // Outline points are (z, y). The tail is two fins because the fork has a notch, and FlatFin's
  // fan needs convex outlines.
  mesh.Append(FlatFin({{-0.36f, 0.02f}, {-0.56f, 0.30f}, {-0.70f, 0.30f}, {-0.58f, 0.0f}}, z, y, 0.04f, fin));
  mesh.Append(
      FlatFin({{-0.36f, -0.02f}, {-0.58f, 0.0f}, {-0.70f, -0.26f}, {-0.56f, -0.26f}}, z, y, 0.04f, fin));
  mesh.Append(FlatFin({{0.16f, 0.24f}, {0.0f, 0.44f}, {-0.18f, 0.42f}, {-0.2f, 0.2f}}, z, y, 0.035f, fin));
  for (float side : {-1.0f, 1.0f}) {
    // The fin is turned about Z first, then moved. The angle changes sign with the side, as the
    // outline does, so both fins tip up by the same 0.5 radians.
    const glm::mat4 place = glm::rotate(Translate({side * 0.16f, -0.1f, 0.12f}), side * 0.5f, z);
    mesh.Append(FlatFin({{0.08f, 0.0f}, {-0.1f, side * 0.18f}, {-0.18f, side * 0.13f}, {-0.06f, 0.0f}}, z, x,
                        0.03f, fin),
                place);
    const glm::vec3 eye = FishEye(side);
    // Append copies tint weights, so a part is marked before it is joined; afterwards Untinted
    // would clear the whole fish.
    mesh.Append(Sphere(0.09f, light ? 4 : 5, light ? 2 : 3, kWhite).Untinted(), Translate(eye));
    mesh.Append(Sphere(0.055f, light ? 3 : 4, light ? 2 : 3, kPupil).Untinted(),
                Translate(eye + glm::vec3(side * 0.05f, 0.01f, 0.03f)));
  }
  return mesh;
}

// For a fish a few dozen pixels long or less, where a triangle covers a pixel or two: the same outline
// from a hexagonal body on three rings (the last just ahead of the eyes, so the nose stays blunt), the
// forked tail and the dorsal fin as single thin fins, and a tetrahedron for each eye and pupil; 68
// triangles. The pectoral fins would be a pixel.
MeshData LightestFish(glm::vec4 colour) {
  // Two triangles for each ring point make 36. The tail adds 10, the dorsal fin 6 and the four
  // tetrahedra 16, which gives the 68 above.
  MeshData mesh = FishBody({0.2f, 0.55f, 0.85f}, 6, colour);
  const glm::vec4 fin = FishFinColour(colour);
  const glm::vec3 z(0, 0, 1);
  const glm::vec3 y(0, 1, 0);
  // One fin holds both prongs here: the fan starts at the root, which has the notch at z -0.58 in
  // sight, so the outline need not be convex as for FlatFin.
  mesh.Append(ThinFin({-0.36f, 0.0f},
                      {{-0.56f, 0.30f}, {-0.70f, 0.30f}, {-0.58f, 0.0f}, {-0.70f, -0.26f}, {-0.56f, -0.26f}},
                      z, y, 0.04f, fin));
  mesh.Append(ThinFin({0.16f, 0.24f}, {{0.0f, 0.44f}, {-0.18f, 0.42f}, {-0.2f, 0.2f}}, z, y, 0.035f, fin));
  for (float side : {-1.0f, 1.0f}) {
    // Where the detailed fish's eye and pupil are; a tetrahedron shows as much as the ball it stands
    // for when a third larger.
    const glm::vec3 eye = FishEye(side);
    mesh.Append(Tetrahedron(0.12f, kWhite).Untinted(), Translate(eye));
    mesh.Append(Tetrahedron(0.07f, kPupil).Untinted(),
                Translate(eye + glm::vec3(side * 0.05f, 0.01f, 0.03f)));
  }
  return mesh;
}

}  // namespace

MeshData Fish(const FishLook& look) {
  // Built one unit long around the origin, then scaled to the look's size.
  const MeshData mesh = look.detail == FishDetail::Lightest
                            ? LightestFish(look.colour)
                            : DetailedFish(look.colour, look.detail == FishDetail::Light);
  MeshData scaled;
  scaled.Append(mesh, Scale(glm::vec3(look.size)));
  return scaled;
}

Ellipsoid FishBodySpan() {
  const glm::vec2 thickest = FishHalfSize(0.5f);
  return {{0.0f, 0.0f, 0.5f * (kFishTailZ + kFishNoseZ)},
          glm::vec3(thickest.x, thickest.y, 0.5f * (kFishNoseZ - kFishTailZ))};
}

std::array<Ellipsoid, 2> FishFinSpans() {
  // Around the outlines DetailedFish gives them: the tail from z -0.36 to -0.70 and y -0.26 to 0.30, the
  // dorsal fin from z 0.16 to -0.20 and y 0.20 to 0.44 (both thin, upright); an ellipsoid holds its box's
  // middle part, so each is taken a third wider than the outline.
  return {{{{0.0f, 0.02f, -0.53f}, {0.08f, 0.38f, 0.23f}}, {{0.0f, 0.32f, -0.02f}, {0.08f, 0.16f, 0.24f}}}};
}

// Body and jaw are two meshes, modelled with the mouth shut, so the jaw can turn by itself. Both
// are scaled by look.size at the end, and so is the hinge; a hinge left unscaled would put the
// turn in the wrong place.
SharkParts SharkPartsFor(const SharkLook& look) {
  auto halfSize = [](float t) {
    const float h = 0.035f + 0.15f * std::pow(std::sin(kPi * std::pow(t, 0.75f)), 0.75f);
    return glm::vec2(h * 0.85f, h);
  };
  const glm::vec4 top = look.colour;
  const glm::vec4 belly{0.95f, 0.96f, 0.98f, 1.0f};
  auto bellyAt = [](glm::vec3 p) { return glm::smoothstep(-0.01f, -0.07f, p.y); };
  auto bodyColour = [=](glm::vec3 p) { return Mix(top, belly, bellyAt(p)); };
  const float z0 = -0.5f;
  const float z1 = 0.5f;
  MeshData body = SweptBody(z0, z1, EvenlyApart(24), 16, halfSize, bodyColour);
  // The belly is a fixed near-white, not a mix of the body colour as on the fish, so its tint
  // weight goes down to 0.
  for (Vertex& v : body.vertices) v.tintWeight = 1.0f - bellyAt(v.position);

  const glm::vec3 z(0, 0, 1);
  const glm::vec3 y(0, 1, 0);
  const glm::vec3 x(1, 0, 0);
  const glm::vec4 fin = Mix(top, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), 0.15f);
  body.Append(FlatFin({{0.12f, 0.12f}, {-0.06f, 0.36f}, {-0.12f, 0.36f}, {-0.1f, 0.1f}}, z, y, 0.03f, fin));
  body.Append(FlatFin({{-0.44f, 0.02f}, {-0.62f, 0.30f}, {-0.68f, 0.28f}, {-0.58f, 0.0f}}, z, y, 0.03f, fin));
  body.Append(
      FlatFin({{-0.44f, -0.02f}, {-0.58f, 0.0f}, {-0.64f, -0.17f}, {-0.6f, -0.18f}}, z, y, 0.03f, fin));
  for (float side : {-1.0f, 1.0f}) {
    const glm::mat4 place = glm::rotate(Translate({side * 0.1f, -0.08f, 0.14f}), side * 0.35f, z);
    body.Append(FlatFin({{0.06f, 0.0f}, {-0.1f, side * 0.28f}, {-0.14f, side * 0.26f}, {-0.08f, 0.0f}}, z, x,
                        0.025f, fin),
                place);
    const float t = 0.84f;
    const glm::vec2 half = halfSize(t);
    const glm::vec3 eye(side * half.x * 0.8f, half.y * 0.28f, glm::mix(z0, z1, t));
    body.Append(Sphere(0.035f, 10, 6, kWhite).Untinted(), Translate(eye));
    body.Append(Sphere(0.024f, 8, 5, {0.05f, 0.05f, 0.08f, 1.0f}).Untinted(),
                Translate(eye + glm::vec3(side * 0.018f, 0, 0.008f)));
    // A slanted brow makes the shark read as the threat at a glance.
    const glm::mat4 brow =
        glm::rotate(Translate(eye + glm::vec3(side * 0.006f, 0.035f, -0.005f)), side * -0.45f, z);
    body.Append(Box({0.016f, 0.012f, 0.07f}, {0.2f, 0.22f, 0.26f, 1.0f}).Untinted(),
                glm::rotate(brow, side * 0.5f, y));
  }
  const glm::vec4 mouth{0.75f, 0.15f, 0.2f, 1.0f};
  body.Append(Sphere(0.06f, 16, 8, mouth).Untinted(),
              Translate({0.0f, -0.085f, 0.36f}) * Scale({1.1f, 0.35f, 1.6f}));
  for (int i = 0; i < 5; ++i) {
    // Five teeth on an arc from -0.9 to 0.9 radians. Cone points up from its base, so the half
    // turn about X makes them hang, from y -0.09 to -0.12.
    const float a = -0.9f + 0.45f * static_cast<float>(i);
    const glm::vec3 p(0.055f * std::sin(a), -0.09f, 0.35f + 0.085f * std::cos(a));
    body.Append(Cone(0.012f, 0.03f, 8, kWhite).Untinted(), glm::rotate(Translate(p), kPi, x));
  }

  MeshData jaw = SweptBody(
      0.2f, 0.46f, EvenlyApart(10), 16,
      [](float t) {
        const float h = 0.03f * std::pow(std::sin(kPi * t), 0.6f);
        return glm::vec2(0.07f * std::pow(std::sin(kPi * std::pow(t, 0.6f)), 0.5f), h);
      },
      Flat(belly), -0.1f);
  jaw.Untinted();
  for (int i = 0; i < 4; ++i) {
    // These stand at -0.7, -0.23, 0.24 and 0.71 radians, in the gaps between the upper teeth,
    // which are 0.45 apart. Being part of the jaw mesh, they turn with it.
    const float a = -0.7f + 0.47f * static_cast<float>(i);
    jaw.Append(Cone(0.011f, 0.028f, 8, kWhite).Untinted(),
               Translate({0.05f * std::sin(a), -0.085f, 0.34f + 0.07f * std::cos(a)}));
  }

  SharkParts parts;
  const glm::mat4 size = Scale(glm::vec3(look.size));
  parts.body.Append(body, size);
  parts.jaw.Append(jaw, size);
  parts.jawHinge = glm::vec3(0.0f, -0.09f, 0.22f) * look.size;
  return parts;
}

// Read right to left: the hinge goes to the origin, the jaw turns about X, the hinge goes back. A
// positive angle lowers the front: at size 1 the tip is 0.24 ahead of the hinge, so 30 degrees
// drop it by about 0.12.
glm::mat4 SharkJawTransform(const SharkParts& parts, float jawOpenDegrees) {
  return Translate(parts.jawHinge) * glm::rotate(glm::mat4(1.0f), glm::radians(jawOpenDegrees), {1, 0, 0}) *
         Translate(-parts.jawHinge);
}

MeshData Shark(const SharkLook& look) {
  SharkParts parts = SharkPartsFor(look);
  // Only the body is moved out; the jaw and the hinge are still whole for the next step.
  MeshData mesh = std::move(parts.body);
  mesh.Append(parts.jaw, SharkJawTransform(parts, look.jawOpenDegrees));
  return mesh;
}

// Lies flat, axis along Y. The ring reaches 0.86 + 0.13 = 0.99 of the radius and makes the rim.
// The inner disc is 0.26 thick against 0.22, so it stands 0.01 + 0.01 of the radius proud, half on
// each face, and doesn't fight the larger disc for depth.
MeshData Coin(float radius) {
  const glm::vec4 gold{1.0f, 0.78f, 0.12f, 1.0f};
  const glm::vec4 shine{1.0f, 0.9f, 0.4f, 1.0f};
  MeshData mesh = Cylinder(radius * 0.92f, radius * 0.22f, 24, gold);
  mesh.Append(Ring(radius * 0.86f, radius * 0.13f, 32, 6, shine), Translate({0, 0, 0}));
  mesh.Append(Cylinder(radius * 0.5f, radius * 0.26f, 16, shine));
  return mesh;
}

MeshData HandSkin(float size, glm::vec4 colour) {
  MeshData mesh;
  // The uneven scale makes the ball an ellipsoid with half sizes 0.23, 0.23 and 0.14.
  mesh.Append(Sphere(0.5f, 20, 14, colour), Scale({0.46f, 0.46f, 0.28f}));
  mesh.Append(Capsule({-0.08f, 0.12f, 0.03f}, {-0.08f, 0.62f, 0.03f}, 0.095f, colour));
  for (int i = 0; i < 3; ++i) {
    const float px = 0.04f + 0.085f * static_cast<float>(i);
    mesh.Append(Sphere(0.085f, 14, 10, colour),
                Translate({px, 0.15f - 0.025f * static_cast<float>(i), 0.09f}));
  }
  mesh.Append(Capsule({-0.14f, -0.05f, 0.06f}, {-0.27f, 0.1f, 0.09f}, 0.08f, colour));
  MeshData scaled;
  scaled.Append(mesh, Scale(glm::vec3(size)));
  return scaled;
}

MeshData HandCuff(float size, glm::vec4 colour) {
  MeshData mesh;
  // Read right to left: the cylinder is flattened, moved down, then scaled. Moving before scaling
  // keeps the cuff in place under a HandSkin of the same size: at size 1 it starts at y -0.18, and
  // the palm reaches down to -0.23, so they overlap.
  mesh.Append(Cylinder(0.15f, 0.12f, 20, colour),
              Scale(glm::vec3(size)) * Translate({0.0f, -0.24f, 0.0f}) * Scale({1.3f, 1.0f, 0.8f}));
  return mesh;
}

MeshData Hand(float size, glm::vec4 colour) {
  MeshData mesh = HandSkin(size, colour);
  mesh.Append(HandCuff(size, kHandCuff).Untinted());
  return mesh;
}

MeshData HandleWheel(float radius, glm::vec4 colour) {
  MeshData mesh;
  const glm::vec4 metal{0.92f, 0.92f, 0.95f, 1.0f};
  // Ring and Cylinder are built round Y; the quarter turn about X brings that axis to Z, so the
  // wheel faces along Z.
  const glm::mat4 faceZ = glm::rotate(glm::mat4(1.0f), kPi * 0.5f, {1, 0, 0});
  mesh.Append(Ring(radius, radius * 0.13f, 32, 6, colour), faceZ);
  // Each bar is a full diameter long, so two of them a quarter turn apart make four spokes.
  for (int i = 0; i < 2; ++i) {
    const glm::mat4 spoke = glm::rotate(glm::mat4(1.0f), kPi * 0.5f * static_cast<float>(i), {0, 0, 1});
    mesh.Append(Box({radius * 2.0f, radius * 0.12f, radius * 0.1f}, metal).Untinted(), spoke);
  }
  mesh.Append(Cylinder(radius * 0.22f, radius * 0.3f, 16, colour), faceZ);
  // The grip starts on the rim at +X and stands out along +Z by 0.55 of the radius, so it circles
  // the axis when the wheel is turned.
  mesh.Append(Capsule({radius, 0, 0}, {radius, 0, radius * 0.55f}, radius * 0.1f, metal).Untinted());
  return mesh;
}

}  // namespace finlines::render
