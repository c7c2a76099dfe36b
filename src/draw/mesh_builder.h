#pragma once

// Meshes made in code. Every model faces +Z with +Y up and sits around its
// own origin, so a scene transform places it without per-model fix-ups.

#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace finlines::render {

struct Vertex {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
  glm::vec4 colour{1.0f};
  // How much a draw's colour tints this vertex: 1 fully, 0 not at all (eyes,
  // teeth keep their own colour), between for lighter bellies of the tint.
  float tintWeight = 1.0f;
};

struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;

  // Adds `other` moved by `transform`; normals follow the inverse transpose
  // so non-uniform scales keep their lighting right.
  void Append(const MeshData& other, const glm::mat4& transform = glm::mat4(1.0f));
  void Recolour(const glm::vec4& colour);
  // Marks every vertex as keeping its own colour under a draw's tint.
  MeshData& Untinted();
  bool Empty() const { return indices.empty(); }
};

inline constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// Centred box of the given full size.
MeshData Box(glm::vec3 size, glm::vec4 colour = kWhite);
MeshData Sphere(float radius, int slices = 24, int stacks = 16, glm::vec4 colour = kWhite);
// Along +Y, centred on the origin, with caps.
MeshData Cylinder(float radius, float height, int segments = 24, glm::vec4 colour = kWhite);
// Base on y = 0, tip at y = height, with a base cap.
MeshData Cone(float radius, float height, int segments = 24, glm::vec4 colour = kWhite);
// Torus around the Y axis.
MeshData Ring(float majorRadius, float minorRadius, int majorSegments = 32, int minorSegments = 12,
              glm::vec4 colour = kWhite);
// Flat on y = 0, facing +Y, centred.
MeshData Plane(glm::vec2 size, glm::vec4 colour = kWhite);

struct TubeStyle {
  float radius = 0.1f;
  int sides = 16;
  bool caps = true;
  glm::vec4 colour = kWhite;
};
// A tube through the points in order; frames are carried along the line so it
// never twists. Fewer than two distinct points give an empty mesh.
MeshData Tube(const std::vector<glm::vec3>& polyline, const TubeStyle& style);
// Catmull-Rom through the points, `subdivisions` samples per segment; ends kept.
std::vector<glm::vec3> SmoothPolyline(const std::vector<glm::vec3>& points, int subdivisions);

// How much of a fish is built: fewer triangles for fish drawn fewer pixels long, where each triangle
// would cover only a pixel or two.
enum class FishDetail {
  Full,
  Light,     // about a third fewer triangles, for a fish a few dozen pixels long
  Lightest,  // a coarse body, the tail, the dorsal fin and eyes: for a fish fewer pixels long still
};
struct FishLook {
  glm::vec4 colour{1.0f, 0.55f, 0.1f, 1.0f};
  float size = 1.0f;  // body length in world units
  FishDetail detail = FishDetail::Full;
};
// The default look of a fish of level 1..7: each level its own colour, higher
// levels a little bigger. Levels outside the range are clamped.
FishLook FishLookForLevel(int level);
MeshData Fish(const FishLook& look);
struct Ellipsoid {
  glm::vec3 centre{0.0f};
  glm::vec3 halfAxes{0.5f};
};
// The ellipsoid through the body of a fish one unit long at its thickest and from its tail to its nose,
// fins left out. The body's rings are six- or seven-sided and taper to its ends.
Ellipsoid FishBodySpan();
// Ellipsoids around the tail and the dorsal fin of the same fish.
std::array<Ellipsoid, 2> FishFinSpans();

struct SharkLook {
  glm::vec4 colour{0.52f, 0.58f, 0.66f, 1.0f};
  float size = 2.6f;            // body length in world units
  float jawOpenDegrees = 0.0f;  // used by Shark(); SharkParts leaves the jaw closed
};
// The jaw is separate so a renderer can swing it about `jawHinge` (an axis
// along X through that point) without rebuilding the body.
struct SharkParts {
  MeshData body;
  MeshData jaw;
  glm::vec3 jawHinge{0.0f};
};
SharkParts SharkPartsFor(const SharkLook& look);
glm::mat4 SharkJawTransform(const SharkParts& parts, float jawOpenDegrees);
MeshData Shark(const SharkLook& look);

// Lies flat (axis +Y), gold, with a raised rim.
MeshData Coin(float radius = 0.2f);
// Pointer hand: index finger along +Y, palm facing +Z. The skin takes the colour it is drawn with, the
// sleeve's cuff keeps kHandCuff.
MeshData Hand(float size = 1.0f, glm::vec4 colour = kWhite);
// The hand in its two parts, each taking the colour it is drawn with: drawn so, both can be dimmed alike.
MeshData HandSkin(float size = 1.0f, glm::vec4 colour = kWhite);
MeshData HandCuff(float size = 1.0f, glm::vec4 colour = kWhite);
inline constexpr glm::vec4 kHandCuff{0.2f, 0.55f, 1.0f, 1.0f};
// Route handle: a wheel with spokes facing +Z, so it spins about its own Z.
MeshData HandleWheel(float radius = 0.3f, glm::vec4 colour = {0.95f, 0.3f, 0.25f, 1.0f});

}  // namespace finlines::render
