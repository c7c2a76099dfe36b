// Placeholder until the Detour-backed implementation lands: no mesh, agents stand still.
#include "platform/navigation.h"

#include "platform/type_registry.h"

namespace finlines {

struct Navigation::Impl {};

Navigation::Navigation(Scene&) : impl_(std::make_unique<Impl>()) {}
Navigation::~Navigation() = default;
void Navigation::Build(const SceneNavSettings&) {}
bool Navigation::hasMesh() const {
  return false;
}
void Navigation::Step(float) {}
std::optional<Vec3> Navigation::SamplePosition(Vec3, float) const {
  return std::nullopt;
}

bool NavAgent::SetDestination(Vec3 target) {
  destination_ = target;
  return false;
}
void NavAgent::OnEnabledChanged(bool) {}

void RegisterNavigation() {
  RegisterType<NavMeshSurface>("NavMeshSurface")
      .Field("center", &NavMeshSurface::center)
      .Field("size", &NavMeshSurface::size);
  RegisterType<NavAgent>("NavAgent")
      .Field("speed", &NavAgent::speed)
      .Field("acceleration", &NavAgent::acceleration)
      .Field("angularSpeed", &NavAgent::angularSpeed)
      .Field("stoppingDistance", &NavAgent::stoppingDistance)
      .Field("radius", &NavAgent::radius)
      .Field("height", &NavAgent::height);
}

}  // namespace finlines
