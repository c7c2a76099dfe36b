/*
 * Gives the render components accessors that tolerate a missing index or name, and describes their
 * fields to the type registry. The components are plain data, so the accessors work straight on
 * the public vectors and map. RegisterRenderData ties each listed member to a name and a
 * description; those names are separate strings, so renaming a member leaves them as they were.
 */
#include "platform/render_data.h"

#include "platform/type_registry.h"

namespace finlines {

Color& MeshRenderer::MainColor(size_t index) {
  // Asking for a slot past the end creates it and those before it in white: index 3 on a
  // one-colour mesh leaves four colours. Growing may move the vector, so a reference from an
  // earlier call must not be kept across this one.
  if (index >= colors.size()) colors.resize(index + 1, Color{1.0f});
  return colors[index];
}

void LineRenderer::SetPositionCount(int count) {
  // A negative count empties the line. Growing keeps the existing points and puts the new ones at
  // the origin.
  positions.resize(static_cast<size_t>(count < 0 ? 0 : count), Vec3{0.0f});
}

void LineRenderer::SetPosition(int index, Vec3 point) {
  // An index outside the line is ignored; it never adds a point.
  if (index >= 0 && index < positionCount()) positions[static_cast<size_t>(index)] = point;
}

Vec3 LineRenderer::GetPosition(int index) const {
  if (index >= 0 && index < positionCount()) return positions[static_cast<size_t>(index)];
  return Vec3{0.0f};
}

bool Animator::GetBool(const std::string& name) const {
  // Looks up with find, so asking for an unset parameter gives false without adding it to the map.
  auto it = parameters.find(name);
  return it != parameters.end() && it->second;
}

void RegisterRenderData() {
  RegisterType<MeshRenderer>("MeshRenderer")
      .Field(
          "mesh", &MeshRenderer::mesh,
          "the mesh drawn: box, sphere, cylinder, cone, plane, ring, fish, shark, coin, hand, handle, water, "
          "glass or tube (along the object's LineRenderer points)")
      .Field("colors", &MeshRenderer::colors, "main colour of each material slot")
      .Field("transparent", &MeshRenderer::transparent,
             "draw with alpha blending (the colours' alpha counts)")
      .Field("thickness", &MeshRenderer::thickness, "ring: thickness of its tube; 0 for 0.2")
      .Field("radius", &MeshRenderer::radius, "tube: radius; 0 for 0.2");
  RegisterType<LineRenderer>("LineRenderer")
      .Field("width", &LineRenderer::width, "line width in world units")
      .Field("color", &LineRenderer::color, "line colour")
      .Field("positions", &LineRenderer::positions, "the line's points in world coordinates");
  RegisterType<TextMesh>("TextMesh")
      .Field("text", &TextMesh::text, "the text shown in the world")
      .Field("color", &TextMesh::color, "text colour")
      .Field("size", &TextMesh::size, "line height in world units");
  RegisterType<Animator>("Animator")
      .Field("parameters", &Animator::parameters,
             "boolean animation parameters by name (the shark's \"isEat\")");
  RegisterType<ParticleEffect>("ParticleEffect")
      .Field("kind", &ParticleEffect::kind, "the effect drawn: splash, water, glow, blast ...")
      .Field("color", &ParticleEffect::color, "colour of the effect")
      .Field("size", &ParticleEffect::size, "size of one burst in world units")
      .Field("duration", &ParticleEffect::duration, "how long one burst lasts, in seconds");
}

}  // namespace finlines
