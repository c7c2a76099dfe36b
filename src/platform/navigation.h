#pragma once
#include <memory>
#include <optional>

#include "platform/component.h"
#include "platform/math.h"

namespace finlines {

class Scene;

// Navigation settings of a scene (the "navigation" block of a scene file).
struct SceneNavSettings {
  float agentRadius = 0.1f;
  float agentHeight = 0.3f;
  float agentClimb = 0.1f;
  float cellSize = 0.05f;
};

// Marks walkable geometry: the top face of a box in the object's space.
class NavMeshSurface : public Component {
 public:
  Vec3 center{0.0f};
  Vec3 size{1.0f, 0.1f, 1.0f};
};

// An agent that walks its object over the scene's navigation mesh and faces along its motion. While it
// is enabled on an active object it stands on the mesh, snapped there from its object's position;
// switched off (or its object deactivated) it leaves the mesh and its object stays where it is.
class NavAgent : public Component {
 public:
  float speed = 1.0f;
  float acceleration = 8.0f;
  float angularSpeed = 240.0f;  // degrees per second
  float stoppingDistance = 0.05f;
  float radius = 0.1f;
  float height = 0.2f;

  // False when no mesh point is near the target; the agent then keeps what it had. An agent that is
  // switched off remembers the target and heads for it once it is back on the mesh.
  bool SetDestination(Vec3 target);
  // True from a successful destination request until the agent is within its stopping distance.
  bool hasPath() const { return hasPath_; }
  Vec3 destination() const { return destination_; }

 protected:
  void OnEnabledChanged(bool on) override;

 private:
  friend class Navigation;
  int agent_ = -1;  // id in the scene's crowd while on the mesh
  bool hasPath_ = false;
  bool pending_ = false;  // destination_ waits for the agent to be on the mesh
  Vec3 destination_{0.0f};
};

// The navigation mesh and agents of one scene.
class Navigation {
 public:
  explicit Navigation(Scene& scene);
  ~Navigation();
  Navigation(const Navigation&) = delete;
  Navigation& operator=(const Navigation&) = delete;

  // Builds the mesh from the enabled NavMeshSurface components on active objects; a scene without any
  // has no mesh. Throws std::runtime_error when surfaces give no walkable mesh.
  void Build(const SceneNavSettings& settings);
  bool hasMesh() const;
  // Moves every enabled agent on an active object and writes its position and facing back.
  void Step(float dt);
  // Nearest mesh point within a true distance of `point` (a sphere test over all areas).
  std::optional<Vec3> SamplePosition(Vec3 point, float maxDistance) const;

 private:
  friend class NavAgent;
  struct Impl;
  struct Member;
  bool Join(NavAgent& agent);
  void Leave(NavAgent& agent);
  bool SetDestination(NavAgent& agent, Vec3 target);
  void DropRemoved();
  void Follow(Member& member);
  void WriteBack(Member& member);

  Scene& scene_;
  std::unique_ptr<Impl> impl_;
};

void RegisterNavigation();

}  // namespace finlines
