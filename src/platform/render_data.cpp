#include "platform/render_data.h"

#include "platform/type_registry.h"

namespace finlines {

Color& MeshRenderer::MainColor(size_t index) {
  if (index >= colors.size()) colors.resize(index + 1, Color{1.0f});
  return colors[index];
}

void LineRenderer::SetPositionCount(int count) {
  positions.resize(static_cast<size_t>(count < 0 ? 0 : count), Vec3{0.0f});
}

void LineRenderer::SetPosition(int index, Vec3 point) {
  if (index >= 0 && index < positionCount()) positions[static_cast<size_t>(index)] = point;
}

Vec3 LineRenderer::GetPosition(int index) const {
  if (index >= 0 && index < positionCount()) return positions[static_cast<size_t>(index)];
  return Vec3{0.0f};
}

bool Animator::GetBool(const std::string& name) const {
  auto it = parameters.find(name);
  return it != parameters.end() && it->second;
}

void RegisterRenderData() {
  RegisterType<MeshRenderer>("MeshRenderer")
      .Field("mesh", &MeshRenderer::mesh)
      .Field("colors", &MeshRenderer::colors)
      .Field("transparent", &MeshRenderer::transparent)
      .Field("fishLevel", &MeshRenderer::fishLevel,
             "fish: level 1 to 7 picks the colour when the main colour is white")
      .Field("jawOpening", &MeshRenderer::jawOpening, "shark: jaw opening in degrees while not eating")
      .Field("thickness", &MeshRenderer::thickness, "ring: thickness of its tube; 0 for 0.2")
      .Field("radius", &MeshRenderer::radius, "tube: radius; 0 for 0.2");
  RegisterType<LineRenderer>("LineRenderer")
      .Field("width", &LineRenderer::width)
      .Field("color", &LineRenderer::color)
      .Field("positions", &LineRenderer::positions);
  RegisterType<TextMesh>("TextMesh")
      .Field("text", &TextMesh::text)
      .Field("color", &TextMesh::color)
      .Field("size", &TextMesh::size);
  RegisterType<Animator>("Animator").Field("parameters", &Animator::parameters);
  RegisterType<ParticleEffect>("ParticleEffect")
      .Field("kind", &ParticleEffect::kind)
      .Field("color", &ParticleEffect::color)
      .Field("size", &ParticleEffect::size)
      .Field("duration", &ParticleEffect::duration);
}

}  // namespace finlines
