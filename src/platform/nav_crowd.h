#pragma once

#include "platform/nav_mesh.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <vector>

class dtCrowd;
struct dtCrowdAgent;

namespace finlines {

struct NavAgentParams {
  float radius = 0.1f;
  float height = 0.3f;
  float speed = 1.0f;
  float acceleration = 8.0f;
  float angularSpeed = 120.0f;  // degrees per second the facing turns towards the motion
  float stoppingDistance = 0.0f;

  bool operator==(const NavAgentParams&) const = default;
};

// Agents moving over one NavMesh, which must outlive the crowd. Agents are
// named by small integer ids that stay valid until RemoveAgent; using any
// other id throws std::out_of_range. The same calls give the same motion.
class NavCrowd {
 public:
  static constexpr int kNoAgent = -1;

  // reach: how far from the mesh a placement or destination may lie and
  // still be pulled onto it.
  explicit NavCrowd(const NavMesh& mesh, float reach = 1.0f);
  ~NavCrowd();
  NavCrowd(const NavCrowd&) = delete;
  NavCrowd& operator=(const NavCrowd&) = delete;

  // Places an agent on the mesh point nearest to pos, standing still and
  // facing +Z. Answers kNoAgent when the mesh is farther than reach.
  int AddAgent(glm::vec3 pos, const NavAgentParams& params);
  void RemoveAgent(int id);

  // False, leaving the agent as it was, when the target is off the mesh.
  bool SetDestination(int id, glm::vec3 target);
  // True from a successful SetDestination until the agent comes within its
  // stopping distance of the reachable end of its path, or stops getting
  // closer while near it (held off by a wall or another agent); then it stops.
  bool HasPath(int id) const;

  void Update(float dt);

  glm::vec3 Position(int id) const;
  // A rotation about +Y only; +Z is forward.
  glm::quat Facing(int id) const;
  void SetFacing(int id, const glm::quat& rotation);

  // Moves the agent to the mesh point nearest to pos, at rest and without a
  // path. False, leaving it where it was, when the mesh is farther than reach.
  bool Teleport(int id, glm::vec3 pos);

  void SetParams(int id, const NavAgentParams& params);

 private:
  friend class NavCrowdProbe;  // the tests' view of the state the engine itself never reads

  // An agent walking inside the one polygon that holds its path's end, handed to Detour for one update
  // as a velocity request (see SteerStraight).
  struct StraightRun {
    bool steered = false;     // hidden from Detour's path following in this update
    unsigned poly = 0;        // the polygon it walks in
    float targetPos[3] = {};  // the path's end as requested and as the corridor holds it
    float corridorEnd[3] = {};
    unsigned cornerPoly = 0;  // the end corner below was found for this polygon and corridor end
    float cornerOf[3] = {};
    float corner[3] = {};
  };
  struct Agent {
    bool live = false;
    int index = -1;  // slot in the Detour crowd
    bool hasPath = false;
    float yaw = 0.0f;          // radians about +Y, 0 facing +Z
    float closest = 0.0f;      // nearest it has come to the end of its path
    float sinceCloser = 0.0f;  // seconds since it last came nearer
    unsigned wallsPoly = 0;    // polygon the wall boundary was last emptied on
    float clearX = 0.0f;       // where the distance to that polygon's nearest edge was last measured
    float clearZ = 0.0f;
    float clearanceSquared = 0.0f;  // that distance squared; zero when not measured on this polygon
    StraightRun run;
    NavAgentParams params;
  };
  struct CrowdFree {
    void operator()(dtCrowd* crowd) const;
  };
  using CrowdPtr = std::unique_ptr<dtCrowd, CrowdFree>;

  CrowdPtr MakeCrowd(int capacity, float maxRadius) const;
  void Regrow(int capacity, float maxRadius);
  void EnsureRoom(float radius);
  int TakeId();
  Agent& Live(int id);
  const Agent& Live(int id) const;
  void Stop(Agent& agent);
  bool PathOver(Agent& agent, float dt) const;
  void Turn(Agent& agent, float dt);
  static bool NothingToShortcut(const dtCrowdAgent& ag);
  void SteerStraight(Agent& agent);
  void RestoreStraightRun(Agent& agent);
  const float* EndCorner(StraightRun& run, const dtCrowdAgent& ag) const;
  void ForgetWalls(Agent& agent);
  void EmptyWalls(Agent& agent, dtCrowdAgent& ag);
  static void MoveWallsCentre(dtCrowdAgent& ag);
  bool OffEveryEdge(Agent& agent, const float* pos) const;
  void ChooseAvoidance(const Agent& agent, unsigned char preset);

  const NavMesh& mesh_;
  float reach_;
  int capacity_ = 0;
  float maxRadius_ = 0.0f;
  int agentCount_ = 0;
  CrowdPtr crowd_;
  std::vector<Agent> agents_;   // by id
  std::vector<int> freeIds_;    // reused last-freed first
  std::vector<int> idByIndex_;  // crowd slot -> id, kNoAgent when free
};

}  // namespace finlines
