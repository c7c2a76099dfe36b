/*
 * Connects a scene's navigation components to a mesh and the crowd that walks it. Build gathers
 * the enabled surfaces into one mesh and starts an empty crowd on it; agents enter through Join
 * and go out through Leave. Each Step first brings the crowd up to date with the scene, then
 * advances it, then writes the results to the objects. An agent's agent_ is both its crowd id and
 * its index in the member list, so the two must change together. The member also remembers what
 * was last written, which is how outside changes are told from the crowd's own.
 */
#include "platform/navigation.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <vector>

#include "platform/nav_crowd.h"
#include "platform/nav_mesh.h"
#include "platform/scene.h"
#include "platform/type_registry.h"

namespace finlines {
namespace {

// How far from the mesh an agent's object or destination may lie and still be pulled onto it.
constexpr float kReach = 1.0f;
// Below these the object is taken to be where the agent last put it.
constexpr float kMovedSquared = 1e-8f;
// The dot of two unit quaternions is the cosine of half the angle between them, so this is a turn
// of about 0.16 degrees.
constexpr float kTurnedDot = 0.999999f;

// Cell height and slope limit have no scene setting and keep the NavSettings defaults.
NavSettings ToNavSettings(const SceneNavSettings& s) {
  NavSettings out;
  out.agentRadius = s.agentRadius;
  out.agentHeight = s.agentHeight;
  out.agentClimb = s.agentClimb;
  out.cellSize = s.cellSize;
  return out;
}

NavAgentParams ParamsOf(const NavAgent& a) {
  return NavAgentParams{a.radius, a.height, a.speed, a.acceleration, a.angularSpeed, a.stoppingDistance};
}

// The corners are transformed one by one, so a rotated or scaled object gives a matching quad.
// AppendWalkableQuad picks the winding afterwards in world space, so a mirrored object still gets
// an upward face.
void AppendSurface(const NavMeshSurface& surface, std::vector<glm::vec3>& verts, std::vector<int>& tris) {
  const glm::mat4 toWorld = surface.transform().localToWorld();
  const Vec3 half = surface.size * 0.5f;
  const float top = surface.center.y + half.y;
  const Vec3 local[4] = {{surface.center.x - half.x, top, surface.center.z - half.z},
                         {surface.center.x - half.x, top, surface.center.z + half.z},
                         {surface.center.x + half.x, top, surface.center.z + half.z},
                         {surface.center.x + half.x, top, surface.center.z - half.z}};
  glm::vec3 world[4];
  for (int i = 0; i < 4; ++i) world[i] = Vec3(toWorld * glm::vec4(local[i], 1.0f));
  AppendWalkableQuad(world, verts, tris);
}

}  // namespace

// An agent on the crowd, with what the crowd last told its object, so that changes made by others
// (a new speed, a move by game code) are noticed.
struct Navigation::Member {
  Handle<NavAgent> agent;
  int id = NavCrowd::kNoAgent;
  NavAgentParams params;
  Vec3 wrotePosition{0.0f};
  Quat wroteRotation = kIdentity;
};

struct Navigation::Impl {
  std::optional<NavMesh> mesh;
  std::unique_ptr<NavCrowd> crowd;  // made after and dropped before the mesh it walks
  std::vector<Member> members;      // by crowd id; empty handles are free
};

Navigation::Navigation(Scene& scene) : scene_(scene), impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as its unique_ptr needs.
Navigation::~Navigation() = default;

// Agents leave while the old crowd still exists, then the crowd goes before its mesh. Leaving
// clears their paths, so they rejoin on the next Step but stand still until given a new
// destination. If the mesh build throws, the scene is left without mesh and crowd.
void Navigation::Build(const SceneNavSettings& settings) {
  for (Member& m : impl_->members)
    if (NavAgent* a = m.agent.get()) Leave(*a);
  impl_->members.clear();
  impl_->crowd.reset();
  impl_->mesh.reset();

  std::vector<glm::vec3> verts;
  std::vector<int> tris;
  for (const NavMeshSurface* surface : scene_.FindAll<NavMeshSurface>())
    if (surface->enabled()) AppendSurface(*surface, verts, tris);
  if (tris.empty()) return;
  impl_->mesh.emplace(NavMesh::Build(verts, tris, ToNavSettings(settings)));
  impl_->crowd = std::make_unique<NavCrowd>(*impl_->mesh, kReach);
}

bool Navigation::hasMesh() const {
  return impl_->mesh.has_value();
}

std::optional<Vec3> Navigation::SamplePosition(Vec3 point, float maxDistance) const {
  if (!impl_->mesh) return std::nullopt;
  return impl_->mesh->NearestPoint(point, maxDistance);
}

// The order matters: removed agents go first, newcomers join, and outside changes are taken in
// before the crowd moves. An agent too far from the mesh to join is tried again at each Step. The
// handle is tested again after Update because Follow may have emptied a slot.
void Navigation::Step(float dt) {
  if (!impl_->crowd) return;
  DropRemoved();
  scene_.ForEachActive<NavAgent>([this](NavAgent& agent) {
    if (agent.agent_ < 0 && agent.isActiveAndEnabled()) Join(agent);
  });
  for (Member& m : impl_->members)
    if (m.agent) Follow(m);
  impl_->crowd->Update(dt);
  for (Member& m : impl_->members)
    if (m.agent) WriteBack(m);
}

// Agents whose component is gone leave the crowd, and so do those whose object was deactivated (being
// switched off is handled at once).
void Navigation::DropRemoved() {
  for (Member& m : impl_->members) {
    if (m.id == NavCrowd::kNoAgent) continue;
    NavAgent* agent = m.agent.get();
    if (!agent) {
      // With the component gone there is no agent state to reset, so only the crowd entry and the
      // slot are cleared; Leave does both sides for a living one.
      impl_->crowd->RemoveAgent(m.id);
      m = Member{};
    } else if (!agent->isActiveAndEnabled()) {
      Leave(*agent);
    }
  }
}

// Puts the agent on the crowd at its object's position, and returns false if it is inactive or the
// crowd gives it no id.
bool Navigation::Join(NavAgent& agent) {
  if (!impl_->crowd || !agent.isActiveAndEnabled()) return false;
  NavCrowd& crowd = *impl_->crowd;
  const Transform& t = agent.transform();
  const int id = crowd.AddAgent(t.position(), ParamsOf(agent));
  if (id == NavCrowd::kNoAgent) return false;
  crowd.SetFacing(id, t.rotation());
  // Ids index the list, so it grows to fit: id 5 with 3 members makes it 6 long. This may move the
  // members, so the reference is taken afterwards.
  if (static_cast<size_t>(id) >= impl_->members.size()) impl_->members.resize(static_cast<size_t>(id) + 1);
  Member& m = impl_->members[static_cast<size_t>(id)];
  m = Member{&agent, id, ParamsOf(agent)};
  agent.agent_ = id;
  agent.hasPath_ = false;
  // A target remembered while off the mesh is used once, whether or not the crowd accepts it.
  if (agent.pending_) {
    agent.pending_ = false;
    agent.hasPath_ = crowd.SetDestination(id, agent.destination_);
  }
  // Snaps the object to the mesh and records that placement, so the next Follow doesn't take the
  // snap for an outside move.
  WriteBack(m);
  return true;
}

// The path and any waiting target are cleared even for an agent that is not on the crowd. The slot
// is emptied in place without resizing, so callers may be looping over the list.
void Navigation::Leave(NavAgent& agent) {
  agent.hasPath_ = false;
  agent.pending_ = false;
  if (agent.agent_ < 0) return;
  if (impl_->crowd) impl_->crowd->RemoveAgent(agent.agent_);
  impl_->members[static_cast<size_t>(agent.agent_)] = Member{};
  agent.agent_ = -1;
}

bool Navigation::SetDestination(NavAgent& agent, Vec3 target) {
  agent.destination_ = target;
  // Joining now lets a freshly enabled agent start without waiting for the next Step. If it can't
  // join, the target is kept for later provided the mesh is within reach of it.
  if (agent.agent_ < 0) Join(agent);
  if (agent.agent_ < 0) {
    agent.pending_ = SamplePosition(target, kReach).has_value();
    return agent.pending_;
  }
  if (!impl_->crowd->SetDestination(agent.agent_, target)) return false;
  agent.hasPath_ = true;
  return true;
}

// Takes in what others changed since the last frame: the designer values, and the object's placement
// (a move puts the agent there, keeping its destination).
void Navigation::Follow(Member& m) {
  NavAgent& agent = *m.agent;
  NavCrowd& crowd = *impl_->crowd;
  const NavAgentParams params = ParamsOf(agent);
  if (!(params == m.params)) {
    crowd.SetParams(m.id, params);
    m.params = params;
  }
  const Transform& t = agent.transform();
  const Vec3 position = t.position();
  // Squared distances are compared: the limit is 0.0001 units, so a shift of 0.00005 (2.5e-9
  // squared) is ignored.
  if (glm::dot(position - m.wrotePosition, position - m.wrotePosition) > kMovedSquared) {
    // Leave also clears the path, so after rejoining the agent waits for a new destination. It
    // blanks this member too, so nothing below may use m.id.
    if (!crowd.Teleport(m.id, position)) {
      Leave(agent);  // off the mesh: it rejoins when it is back near it
      return;
    }
    if (agent.hasPath_) agent.hasPath_ = crowd.SetDestination(m.id, agent.destination_);
  }
  // A quaternion and its negative are the same rotation, hence the absolute value.
  if (std::fabs(glm::dot(t.rotation(), m.wroteRotation)) < kTurnedDot) crowd.SetFacing(m.id, t.rotation());
}

void Navigation::WriteBack(Member& m) {
  NavAgent& agent = *m.agent;
  NavCrowd& crowd = *impl_->crowd;
  Transform& t = agent.transform();
  t.SetPosition(crowd.Position(m.id));
  t.SetRotation(crowd.Facing(m.id));
  // Read back from the transform rather than copied from the crowd, so that rounding inside the
  // transform doesn't look like an outside move.
  m.wrotePosition = t.position();
  m.wroteRotation = t.rotation();
  // This is how an agent learns that the crowd has finished its path.
  agent.hasPath_ = crowd.HasPath(m.id);
}

bool NavAgent::SetDestination(Vec3 target) {
  return scene().navigation().SetDestination(*this, target);
}

// An agent enabled on an inactive object is turned away by Join, and a later Step picks it up once
// the object is active.
void NavAgent::OnEnabledChanged(bool on) {
  Navigation& navigation = scene().navigation();
  if (on)
    navigation.Join(*this);
  else
    navigation.Leave(*this);
}

namespace {

// Negated tests also refuse NaN. Radius and height must be above zero, while the motion values may
// be zero. The field's name goes with the error to show which value was wrong.
void ValidateAgent(const NavAgent& a) {
  if (!(a.radius > 0.0f)) throw FieldError("radius must be positive", "radius");
  if (!(a.height > 0.0f)) throw FieldError("height must be positive", "height");
  const std::pair<const char*, float> notNegative[] = {{"speed", a.speed},
                                                       {"acceleration", a.acceleration},
                                                       {"angularSpeed", a.angularSpeed},
                                                       {"stoppingDistance", a.stoppingDistance}};
  for (const auto& [name, value] : notNegative)
    if (!(value >= 0.0f)) throw FieldError(std::string(name) + " must not be negative", name);
}

}  // namespace

// Only the designer values are registered; the crowd id, path state and destination belong to the
// running scene.
void RegisterNavigation() {
  RegisterType<NavMeshSurface>("NavMeshSurface")
      .Field("center", &NavMeshSurface::center,
             "centre of the walkable box the navigation mesh is built from, relative to the object")
      .Field("size", &NavMeshSurface::size, "size of that walkable box");
  RegisterType<NavAgent>("NavAgent")
      .Field("speed", &NavAgent::speed, "top speed along the path, units per second")
      .Field("acceleration", &NavAgent::acceleration,
             "how fast the agent reaches its speed, units per second squared")
      .Field("angularSpeed", &NavAgent::angularSpeed, "turning rate in degrees per second")
      .Field("stoppingDistance", &NavAgent::stoppingDistance, "the agent stops this close to its destination")
      .Field("radius", &NavAgent::radius, "the agent's radius, kept from other agents and the mesh edge")
      .Field("height", &NavAgent::height, "the agent's height")
      .Validate(ValidateAgent);
}

}  // namespace finlines
