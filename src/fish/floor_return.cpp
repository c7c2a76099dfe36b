#include <algorithm>
#include <cmath>
#include <optional>

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"

namespace finlines {
namespace {

// Closer than this to the floor, the agent's snap onto it does not show.
constexpr float kOnFloor = 1e-3f;
// Far enough to find the floor from anywhere over the tank.
constexpr float kFloorSearch = 5.0f;

// Turns about world up only, by at most `maxDegrees`, towards `point`.
void TurnTowards(Transform& t, Vec3 point, float maxDegrees) {
  Vec3 flat = point - t.position();
  flat.y = 0.0f;
  if (glm::dot(flat, flat) < 1e-10f) return;
  const Quat now = t.rotation();
  const Quat wanted = LookRotation(flat);
  const float degrees = glm::degrees(2.0f * std::acos(std::min(1.0f, std::fabs(glm::dot(now, wanted)))));
  t.SetRotation(degrees <= maxDegrees ? wanted : glm::slerp(now, wanted, maxDegrees / degrees));
}

}  // namespace

void CharacterController::SetWandering(bool on) {
  ++returnRun_;
  returning_ = false;
  const NavAgent* agent = _agent.get();
  std::optional<Vec3> floor;
  if (on && agent) floor = scene().navigation().SamplePosition(agent->transform().position(), kFloorSearch);
  if (floor && glm::distance(*floor, agent->transform().position()) > kOnFloor) {
    SwitchWandering(false);
    returning_ = true;
    StartTask(ReturnToFloor(*floor, returnRun_));
    return;
  }
  SwitchWandering(on);
}

void CharacterController::SwitchWandering(bool on) const {
  if (Ai* wanderer = Wanderer()) wanderer->SetEnabled(on);
  finlines::SetEnabled(_agent, on);
}

// One step a frame, from the frame after the switch: the frame that ended the line or the route has moved
// the fish already.
Task CharacterController::ReturnToFloor(Vec3 floor, int run) {
  for (;;) {
    co_await NextFrame{};
    if (run != returnRun_) co_return;
    if (isfollowPath || setWayPoint != 0) {  // off on a route: it switches them on at its end
      returning_ = false;
      co_return;
    }
    NavAgent* agent = _agent.get();
    if (!agent) break;
    Transform& t = agent->transform();
    TurnTowards(t, floor, agent->angularSpeed * deltaTime());
    t.SetPosition(MoveTowards(t.position(), floor, agent->speed * deltaTime()));
    if (t.position() == floor) break;
  }
  returning_ = false;
  SwitchWandering(true);
}

}  // namespace finlines
