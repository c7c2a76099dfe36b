#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"

namespace finlines {

struct Material {
  Color color{1.0f};
};

// The meshes the renderer makes in code; a scene names them as EnumNames spells them.
enum class MeshKind : uint8_t {
  Box,
  Sphere,
  Cylinder,
  Cone,
  Plane,
  Ring,
  Fish,
  Shark,
  Coin,
  Hand,
  Handle,
  Water,
  Glass,
  Tube
};

template <class E>
struct EnumNames;
template <>
struct EnumNames<MeshKind> {
  static constexpr const char* kWhat = "mesh";
  static constexpr const char* kNames[] = {"box",   "sphere", "cylinder", "cone",   "plane", "ring",  "fish",
                                           "shark", "coin",   "hand",     "handle", "water", "glass", "tube"};
};

// A mesh made in code by the renderer, of kind `mesh`, drawn with its own copy of its materials.
class MeshRenderer : public Component {
 public:
  MeshKind mesh = MeshKind::Box;
  std::vector<Color> colors{Color{1.0f}};  // one main colour per material slot
  bool transparent = false;
  // Shape settings; 0 leaves the mesh's default. What only one look has (a fish's level, a shark's
  // jaw) is a component of its own beside this one, where the drawing side declares it.
  float thickness = 0.0f;  // ring: thickness of its tube (default 0.2)
  float radius = 0.0f;     // tube: radius (default 0.2)
  Color& MainColor(size_t index = 0);
};

class LineRenderer : public Component {
 public:
  float width = 0.05f;
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<Vec3> positions;  // world points; a designer may lay out a fixed line

  int positionCount() const { return static_cast<int>(positions.size()); }
  void SetPositionCount(int count);
  void SetPosition(int index, Vec3 point);
  Vec3 GetPosition(int index) const;
  const std::vector<Vec3>& points() const { return positions; }
};

// Text placed in the world (a 3D text mesh).
class TextMesh : public Component {
 public:
  std::string text;
  Color color{1.0f, 0.9f, 0.2f, 1.0f};
  float size = 0.3f;  // world units per line
};

// Boolean parameters that drive an object's animation (the renderer reads them).
class Animator : public Component {
 public:
  std::map<std::string, bool> parameters;
  void SetBool(const std::string& name, bool value) { parameters[name] = value; }
  bool GetBool(const std::string& name) const;
};

// A short-lived visual effect drawn by the renderer ("splash", "water", "glow", "blast", ...).
class ParticleEffect : public Component {
 public:
  std::string kind = "splash";
  Color color{1.0f};
  float size = 0.5f;
  float duration = 1.0f;  // how long one burst lasts
};

void RegisterRenderData();

}  // namespace finlines
