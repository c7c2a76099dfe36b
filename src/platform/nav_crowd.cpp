#include "platform/nav_crowd.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <fmt/format.h>
#include <glm/trigonometric.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace finlines {
namespace {

constexpr int kFirstCapacity = 64;
// Detour's proximity grid keys agents by 16-bit index.
constexpr int kMaxCapacity = 65535;
// The neighbour grid uses cells of three such radii; smaller cells cost more
// lookups than they save.
constexpr float kMinGridRadius = 0.1f;
constexpr float kPi = 3.14159265358979f;
// With no stopping distance an agent still counts as arrived this close,
// measured in radii: Detour's braking only approaches the goal.
constexpr float kArrivalRadii = 0.2f;
constexpr float kStillSpeedSquared = 1e-6f;
// Detour's avoidance may hold an agent off an end point near a wall or taken
// by another agent, circling or stuck. Near the end, no progress for this long
// means it has got as close as it can.
constexpr float kStallReachRadii = 3.0f;
constexpr float kProgressRadii = 0.05f;
constexpr float kStallSeconds = 0.5f;

void Validate(const NavAgentParams& p) {
  if (!(p.radius > 0.0f) || !(p.height > 0.0f))
    throw std::invalid_argument(
        fmt::format("navigation agent: radius {} and height {} must be positive", p.radius, p.height));
  if (!(p.speed >= 0.0f) || !(p.acceleration >= 0.0f) || !(p.angularSpeed >= 0.0f) ||
      !(p.stoppingDistance >= 0.0f))
    throw std::invalid_argument(
        fmt::format("navigation agent: speed {}, acceleration {}, angular speed {} and stopping "
                    "distance {} must not be negative",
                    p.speed, p.acceleration, p.angularSpeed, p.stoppingDistance));
}

constexpr unsigned char kSteering =
    DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;

dtCrowdAgentParams ToDetour(const NavAgentParams& p) {
  dtCrowdAgentParams d{};
  d.radius = p.radius;
  d.height = p.height;
  d.maxAcceleration = p.acceleration;
  d.maxSpeed = p.speed;
  d.collisionQueryRange = p.radius * 6.0f;
  d.pathOptimizationRange = p.radius * 30.0f;
  d.separationWeight = 2.0f;
  d.updateFlags = kSteering;
  d.obstacleAvoidanceType = 0;
  d.queryFilterType = 0;
  d.userData = nullptr;
  return d;
}

// Avoidance presets: finer sampling steers smoothly and costs several times
// the coarse one (docs/performance.md has the figures). A tank of more than fifty fish is a throng where the
// finer steering is not seen, but its cost is. There avoidance also pushes
// agents off their corridors all the time, so the per-frame visibility
// shortcut (a ray that must run clear for thirty radii to shorten anything)
// is left to the topology pass, which straightens corridors as well.
enum Avoidance : unsigned char { kFineAvoidance = 0, kCoarseAvoidance = 1 };
constexpr int kCoarseAvoidanceAbove = 50;
// How far an agent looks for others to avoid, in radii. In a throng nearly every agent finds Detour's
// six nearest within four radii, and each costs it in the neighbour grid, the sampling and the four
// collision passes; within three it still sees everyone it could touch after one radius of travel.
constexpr float kFineSightRadii = 6.0f;
constexpr float kCoarseSightRadii = 3.0f;
// Where the velocity samples centre, as a share of the wanted velocity; the rest of the top speed is
// the radius they spread over. Seeing its neighbours later, a throng's agent samples wider steps aside
// so that agents keep as far apart as they did when they looked four radii out.
constexpr float kFineVelocityBias = 0.5f;
constexpr float kCoarseVelocityBias = 0.3f;

dtObstacleAvoidanceParams AvoidanceSampling(unsigned char divs, unsigned char rings, unsigned char depth,
                                            float velocityBias) {
  dtObstacleAvoidanceParams p{};
  p.velBias = velocityBias;
  p.weightDesVel = 2.0f;
  p.weightCurVel = 0.75f;
  p.weightSide = 0.75f;
  p.weightToi = 2.5f;
  p.horizTime = 2.5f;
  p.gridSize = 33;
  p.adaptiveDivs = divs;
  p.adaptiveRings = rings;
  p.adaptiveDepth = depth;
  return p;
}

float WrapAngle(float a) {
  a = std::fmod(a + kPi, 2.0f * kPi);
  if (a < 0.0f) a += 2.0f * kPi;
  return a - kPi;
}

void CopyVec(float* to, const float* from) {
  std::copy(from, from + 3, to);
}

// Detour's turn-anticipating steering at full speed when the only corner left is the end, operation for
// operation, so that the velocity is the one Detour would have wanted.
void SmoothSteer(const dtCrowdAgent& ag, const float* corner, float* dvel) {
  float dir0[3], dir1[3];
  dtVsub(dir0, corner, ag.npos);
  dtVsub(dir1, corner, ag.npos);
  dir0[1] = 0;
  dir1[1] = 0;
  const float len0 = dtVlen(dir0);
  const float len1 = dtVlen(dir1);
  if (len1 > 0.001f) dtVscale(dir1, dir1, 1.0f / len1);
  dvel[0] = dir0[0] - dir1[0] * len0 * 0.5f;
  dvel[1] = 0;
  dvel[2] = dir0[2] - dir1[2] * len0 * 0.5f;
  dtVnormalize(dvel);
  dtVscale(dvel, dvel, ag.params.maxSpeed);
}

}  // namespace

void NavCrowd::CrowdFree::operator()(dtCrowd* crowd) const {
  dtFreeCrowd(crowd);
}

NavCrowd::NavCrowd(const NavMesh& mesh, float reach) : mesh_(mesh), reach_(reach) {
  Regrow(kFirstCapacity, kMinGridRadius);
}

NavCrowd::~NavCrowd() = default;

NavCrowd::CrowdPtr NavCrowd::MakeCrowd(int capacity, float maxRadius) const {
  CrowdPtr crowd(dtAllocCrowd());
  if (!crowd || !crowd->init(capacity, maxRadius, &mesh_.Detour()))
    throw std::runtime_error(fmt::format("navigation crowd: could not make room for {} agents", capacity));
  const dtObstacleAvoidanceParams fine = AvoidanceSampling(7, 2, 2, kFineVelocityBias);
  const dtObstacleAvoidanceParams coarse = AvoidanceSampling(5, 1, 1, kCoarseVelocityBias);
  crowd->setObstacleAvoidanceParams(kFineAvoidance, &fine);
  crowd->setObstacleAvoidanceParams(kCoarseAvoidance, &coarse);
  return crowd;
}

// Detour crowds have a fixed size, so growing means moving every agent, in
// slot order, into a bigger one. Paths are asked for again; motion carries on.
void NavCrowd::Regrow(int capacity, float maxRadius) {
  CrowdPtr fresh = MakeCrowd(capacity, maxRadius);
  std::vector<int> idByIndex(static_cast<size_t>(capacity), kNoAgent);
  for (int oldIndex = 0; oldIndex < capacity_; ++oldIndex) {
    const int id = idByIndex_[static_cast<size_t>(oldIndex)];
    if (id == kNoAgent) continue;
    const dtCrowdAgent& old = *crowd_->getAgent(oldIndex);
    const int index = fresh->addAgent(old.npos, &old.params);
    dtCrowdAgent& moved = *fresh->getEditableAgent(index);
    CopyVec(moved.vel, old.vel);
    CopyVec(moved.nvel, old.nvel);
    CopyVec(moved.dvel, old.dvel);
    moved.desiredSpeed = old.desiredSpeed;
    const bool heading = old.targetState != DT_CROWDAGENT_TARGET_NONE &&
                         old.targetState != DT_CROWDAGENT_TARGET_FAILED &&
                         old.targetState != DT_CROWDAGENT_TARGET_VELOCITY;
    if (heading)
      fresh->requestMoveTarget(index, old.targetRef, old.targetPos);
    else if (old.targetState == DT_CROWDAGENT_TARGET_VELOCITY)
      fresh->requestMoveVelocity(index, old.targetPos);
    // Without a target it stays so; Update ends a failed path.
    agents_[static_cast<size_t>(id)].index = index;
    idByIndex[static_cast<size_t>(index)] = id;
  }
  crowd_ = std::move(fresh);
  idByIndex_ = std::move(idByIndex);
  capacity_ = capacity;
  maxRadius_ = maxRadius;
}

void NavCrowd::EnsureRoom(float radius) {
  const bool full = agentCount_ >= capacity_;
  if (!full && radius <= maxRadius_) return;
  if (full && capacity_ >= kMaxCapacity)
    throw std::length_error(fmt::format("navigation crowd: more than {} agents", kMaxCapacity));
  Regrow(full ? std::min(capacity_ * 2, kMaxCapacity) : capacity_, std::max(radius, maxRadius_));
}

int NavCrowd::TakeId() {
  if (freeIds_.empty()) {
    agents_.emplace_back();
    return static_cast<int>(agents_.size()) - 1;
  }
  const int id = freeIds_.back();
  freeIds_.pop_back();
  return id;
}

int NavCrowd::AddAgent(glm::vec3 pos, const NavAgentParams& params) {
  Validate(params);
  const std::optional<NavPoint> start = mesh_.NearestPolygon(pos, reach_);
  if (!start) return kNoAgent;
  EnsureRoom(params.radius);
  const float p[3] = {start->position.x, start->position.y, start->position.z};
  const dtCrowdAgentParams detour = ToDetour(params);
  const int index = crowd_->addAgent(p, &detour);
  if (index < 0) throw std::logic_error("navigation crowd: no free slot after growing");
  const int id = TakeId();
  Agent& agent = agents_[static_cast<size_t>(id)];
  agent = Agent{};
  agent.live = true;
  agent.index = index;
  agent.params = params;
  idByIndex_[static_cast<size_t>(index)] = id;
  ++agentCount_;
  return id;
}

void NavCrowd::RemoveAgent(int id) {
  Agent& agent = Live(id);
  crowd_->removeAgent(agent.index);
  idByIndex_[static_cast<size_t>(agent.index)] = kNoAgent;
  agent = Agent{};
  freeIds_.push_back(id);
  --agentCount_;
}

bool NavCrowd::SetDestination(int id, glm::vec3 target) {
  Agent& agent = Live(id);
  const std::optional<NavPoint> end = mesh_.NearestPolygon(target, reach_);
  if (!end) return false;
  const float p[3] = {end->position.x, end->position.y, end->position.z};
  if (!crowd_->requestMoveTarget(agent.index, static_cast<dtPolyRef>(end->polygon), p)) return false;
  agent.hasPath = true;
  agent.closest = FLT_MAX;
  agent.sinceCloser = 0.0f;
  return true;
}

bool NavCrowd::HasPath(int id) const {
  return Live(id).hasPath;
}

void NavCrowd::Stop(Agent& agent) {
  const float still[3] = {0.0f, 0.0f, 0.0f};
  crowd_->requestMoveVelocity(agent.index, still);
  agent.hasPath = false;
}

void NavCrowd::Update(float dt) {
  if (!(dt > 0.0f)) return;
  const unsigned char preset = agentCount_ > kCoarseAvoidanceAbove ? kCoarseAvoidance : kFineAvoidance;
  for (int id : idByIndex_) {
    if (id == kNoAgent) continue;
    Agent& agent = agents_[static_cast<size_t>(id)];
    ChooseAvoidance(agent, preset);
    SteerStraight(agent);
  }
  crowd_->update(dt, nullptr);
  for (int id : idByIndex_) {
    if (id == kNoAgent) continue;
    Agent& agent = agents_[static_cast<size_t>(id)];
    RestoreStraightRun(agent);
    ForgetWalls(agent);
    if (agent.hasPath && PathOver(agent, dt)) Stop(agent);
    Turn(agent, dt);
  }
}

// An agent that had no neighbour last frame skips avoidance, so a lone agent
// follows its path exactly instead of the nearest sampled velocity.
void NavCrowd::ChooseAvoidance(const Agent& agent, unsigned char preset) {
  dtCrowdAgent& ag = *crowd_->getEditableAgent(agent.index);
  dtCrowdAgentParams& p = ag.params;
  p.updateFlags = ag.nneis > 0 ? kSteering | DT_CROWD_OBSTACLE_AVOIDANCE : kSteering;
  if (preset == kCoarseAvoidance || NothingToShortcut(ag)) p.updateFlags &= ~DT_CROWD_OPTIMIZE_VIS;
  p.collisionQueryRange = p.radius * (preset == kCoarseAvoidance ? kCoarseSightRadii : kFineSightRadii);
  p.obstacleAvoidanceType = preset;
}

// Most wanderers walk inside the polygon that holds the end of their path, where Detour's corners
// are always that end point, yet it finds them again in every update. Outside the braking distance
// such an agent is handed to Detour as a velocity request, steered as Detour's own turn anticipation
// would steer it towards that corner, and gets its path back after the update. The rest of the update
// (neighbours, avoidance, collisions, moving along the mesh) treats it as before, except that Detour
// takes the length of the request, the top speed to within rounding, as the speed avoidance samples.
void NavCrowd::SteerStraight(Agent& agent) {
  StraightRun& run = agent.run;
  run.steered = false;
  dtCrowdAgent& ag = *crowd_->getEditableAgent(agent.index);
  if (ag.state != DT_CROWDAGENT_STATE_WALKING || !NothingToShortcut(ag)) return;
  const float* corner = EndCorner(run, ag);
  // Detour brakes within two radii of the end; beyond, it asks for full speed.
  const float brake = ag.params.radius * 2;
  if (dtMin(dtVdist2D(ag.npos, corner), brake) / brake < 1.0f) return;
  run.steered = true;
  run.poly = ag.corridor.getFirstPoly();
  CopyVec(run.targetPos, ag.targetPos);
  CopyVec(run.corridorEnd, ag.corridor.getTarget());
  SmoothSteer(ag, corner, ag.targetPos);
  ag.targetState = DT_CROWDAGENT_TARGET_VELOCITY;
}

// Detour ends a velocity request's update by cutting the corridor to the agent's polygon and moving its
// end to the agent. An agent still in its polygon gets its one-polygon path back as it was; one pushed
// into another asks for the path again, which Detour plans from there in its next update.
void NavCrowd::RestoreStraightRun(Agent& agent) {
  StraightRun& run = agent.run;
  if (!run.steered) return;
  run.steered = false;
  dtCrowdAgent& ag = *crowd_->getEditableAgent(agent.index);
  ag.targetState = DT_CROWDAGENT_TARGET_VALID;
  CopyVec(ag.targetPos, run.targetPos);
  const dtPolyRef poly = run.poly;
  if (ag.corridor.getFirstPoly() == poly)
    ag.corridor.setCorridor(run.corridorEnd, &poly, 1);
  else
    crowd_->requestMoveTarget(agent.index, ag.targetRef, run.targetPos);
}

// The end corner Detour finds for a one-polygon corridor: its end clamped to the polygon. It changes only
// with the path, so it is kept.
const float* NavCrowd::EndCorner(StraightRun& run, const dtCrowdAgent& ag) const {
  const dtPolyRef poly = ag.corridor.getFirstPoly();
  const float* end = ag.corridor.getTarget();
  if (run.cornerPoly != poly || !std::equal(end, end + 3, run.cornerOf)) {
    if (dtStatusFailed(mesh_.Query().closestPointOnPolyBoundary(poly, end, run.corner)))
      CopyVec(run.corner, end);
    run.cornerPoly = poly;
    CopyVec(run.cornerOf, end);
  }
  return run.corner;
}

// The visibility shortcut casts a ray to the corner after next and splices the
// polygons it crossed into the corridor where they meet it past its first
// polygon. A corridor of one polygon that holds the settled target has no such
// place, and no step before the shortcut can lengthen it (a new or replanned
// path needs a request, and the topology pass leaves corridors under three
// polygons alone), so the ray would change nothing.
bool NavCrowd::NothingToShortcut(const dtCrowdAgent& ag) {
  return ag.targetState == DT_CROWDAGENT_TARGET_VALID && ag.corridor.getPathCount() == 1 &&
         ag.corridor.getFirstPoly() == ag.targetRef;
}

// The mesh is already shrunk by the agent radius and the corridor keeps agents
// on it, so avoidance needs only the other agents. Left in, mesh edges make
// Detour brake agents heading for points near them, or stall them short.
// A boundary of range zero centred on the agent holds no edge (except one the
// agent stands right on).
void NavCrowd::ForgetWalls(Agent& agent) {
  dtCrowdAgent& ag = *crowd_->getEditableAgent(agent.index);
  if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
  const dtPolyRef at = ag.corridor.getFirstPoly();
  if (at != 0 && at == agent.wallsPoly && ag.boundary.getSegmentCount() == 0 &&
      OffEveryEdge(agent, ag.npos)) {
    MoveWallsCentre(ag);  // rebuilding would only move the centre
    return;
  }
  EmptyWalls(agent, ag);
}

// Detour keeps a boundary until the agent leaves its centre by a quarter of the query range.
// getCenter points at the boundary's own centre, which Detour only reads.
void NavCrowd::MoveWallsCentre(dtCrowdAgent& ag) {
  CopyVec(const_cast<float*>(ag.boundary.getCenter()), ag.npos);
}

void NavCrowd::EmptyWalls(Agent& agent, dtCrowdAgent& ag) {
  agent.wallsPoly = ag.corridor.getFirstPoly();
  agent.clearanceSquared = 0.0f;
  ag.boundary.update(agent.wallsPoly, ag.npos, 0.0f, &mesh_.Query(), crowd_->getFilter(0));
}

// Whether pos lies off every edge of the agent's walls polygon, so that a
// boundary of range zero there holds neither a wall nor a neighbouring
// polygon. Measuring every edge each frame would cost more than the rest of
// the check, so the distance to the nearest is kept: an agent still within
// half of it from where it was measured cannot have reached an edge.
bool NavCrowd::OffEveryEdge(Agent& agent, const float* pos) const {
  const float dx = pos[0] - agent.clearX;
  const float dz = pos[2] - agent.clearZ;
  if (dx * dx + dz * dz < 0.25f * agent.clearanceSquared) return true;
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  mesh_.Detour().getTileAndPolyByRefUnsafe(agent.wallsPoly, &tile, &poly);
  float nearest = FLT_MAX;
  for (int i = 0, j = poly->vertCount - 1; i < poly->vertCount; j = i++) {
    float along = 0.0f;
    const float* from = &tile->verts[poly->verts[j] * 3];
    const float* to = &tile->verts[poly->verts[i] * 3];
    const float distanceSquared = dtDistancePtSegSqr2D(pos, from, to, along);
    if (!(distanceSquared > 0.0f)) return false;
    nearest = std::min(nearest, distanceSquared);
  }
  agent.clearX = pos[0];
  agent.clearZ = pos[2];
  agent.clearanceSquared = nearest;
  return true;
}

// A path is over when planning failed or the agent has got to the end of the
// path Detour settled on: the target itself or, when that cannot be reached,
// the closest point to it.
bool NavCrowd::PathOver(Agent& agent, float dt) const {
  const dtCrowdAgent& ag = *crowd_->getAgent(agent.index);
  switch (ag.targetState) {
    case DT_CROWDAGENT_TARGET_VALID:
      break;
    case DT_CROWDAGENT_TARGET_REQUESTING:
    case DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE:
    case DT_CROWDAGENT_TARGET_WAITING_FOR_PATH:
      return false;
    default:  // failed, or lost its target
      return true;
  }
  const float* end = ag.corridor.getTarget();
  if (std::fabs(end[1] - ag.npos[1]) > agent.params.height) return false;
  const float dx = end[0] - ag.npos[0];
  const float dz = end[2] - ag.npos[2];
  const float distance = std::sqrt(dx * dx + dz * dz);
  const NavAgentParams& p = agent.params;
  if (distance <= std::max(p.stoppingDistance, kArrivalRadii * p.radius)) return true;

  if (distance > p.stoppingDistance + kStallReachRadii * p.radius ||
      distance < agent.closest - kProgressRadii * p.radius) {
    agent.closest = distance;
    agent.sinceCloser = 0.0f;
    return false;
  }
  agent.sinceCloser += dt;
  return agent.sinceCloser >= kStallSeconds;
}

void NavCrowd::Turn(Agent& agent, float dt) {
  const float* v = crowd_->getAgent(agent.index)->vel;
  if (v[0] * v[0] + v[2] * v[2] < kStillSpeedSquared) return;
  const float wanted = WrapAngle(std::atan2(v[0], v[2]) - agent.yaw);
  const float step = glm::radians(agent.params.angularSpeed) * dt;
  agent.yaw = WrapAngle(agent.yaw + std::clamp(wanted, -step, step));
}

glm::vec3 NavCrowd::Position(int id) const {
  const float* p = crowd_->getAgent(Live(id).index)->npos;
  return {p[0], p[1], p[2]};
}

glm::quat NavCrowd::Facing(int id) const {
  return glm::angleAxis(Live(id).yaw, glm::vec3(0.0f, 1.0f, 0.0f));
}

void NavCrowd::SetFacing(int id, const glm::quat& rotation) {
  Agent& agent = Live(id);
  const glm::vec3 forward = rotation * glm::vec3(0.0f, 0.0f, 1.0f);
  if (forward.x * forward.x + forward.z * forward.z < kStillSpeedSquared) return;
  agent.yaw = std::atan2(forward.x, forward.z);
}

bool NavCrowd::Teleport(int id, glm::vec3 pos) {
  Agent& agent = Live(id);
  const std::optional<NavPoint> to = mesh_.NearestPolygon(pos, reach_);
  if (!to) return false;
  dtCrowdAgent& ag = *crowd_->getEditableAgent(agent.index);
  const float p[3] = {to->position.x, to->position.y, to->position.z};
  ag.corridor.reset(static_cast<dtPolyRef>(to->polygon), p);
  CopyVec(ag.npos, p);
  const float still[3] = {0.0f, 0.0f, 0.0f};
  CopyVec(ag.vel, still);
  CopyVec(ag.nvel, still);
  CopyVec(ag.dvel, still);
  ag.desiredSpeed = 0.0f;
  ag.nneis = 0;
  ag.topologyOptTime = 0.0f;
  ag.state = DT_CROWDAGENT_STATE_WALKING;
  EmptyWalls(agent, ag);
  Stop(agent);
  return true;
}

void NavCrowd::SetParams(int id, const NavAgentParams& params) {
  Validate(params);
  Live(id);
  if (params.radius > maxRadius_) Regrow(capacity_, params.radius);
  Agent& agent = Live(id);
  agent.params = params;
  const dtCrowdAgentParams detour = ToDetour(params);
  crowd_->updateAgentParameters(agent.index, &detour);
}

NavCrowd::Agent& NavCrowd::Live(int id) {
  return const_cast<Agent&>(static_cast<const NavCrowd*>(this)->Live(id));
}

const NavCrowd::Agent& NavCrowd::Live(int id) const {
  if (id < 0 || static_cast<size_t>(id) >= agents_.size() || !agents_[static_cast<size_t>(id)].live)
    throw std::out_of_range(fmt::format("navigation crowd: no agent with id {}", id));
  return agents_[static_cast<size_t>(id)];
}

}  // namespace finlines
