#include "platform/math.h"

#include <cmath>

#include <glm/gtx/euler_angles.hpp>

namespace finlines {

Quat AngleAxis(float degrees, Vec3 axis) {
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

Quat QuatFromEuler(Vec3 d) {
  return AngleAxis(d.y, {0, 1, 0}) * AngleAxis(d.x, {1, 0, 0}) * AngleAxis(d.z, {0, 0, 1});
}

Vec3 EulerFromQuat(Quat q) {
  const glm::mat4 m = glm::mat4_cast(q);
  float x = 0, y = 0, z = 0;
  glm::extractEulerAngleYXZ(m, y, x, z);
  // Near +-90 degrees of pitch the usual split of yaw and roll divides rounding noise by the pitch's
  // cosine, so two builds differing in their last bits wrote one rotation as (90, 180, 119.12) and
  // (90, 0, -60.88). Within about 0.06 degrees of it the roll is taken as 0 and the yaw read from where the
  // rotation sends the x axis, which the pitch leaves alone: a well-conditioned angle.
  constexpr float kNearVertical = 1e-3f;  // cosine of the pitch
  if (std::hypot(m[0][1], m[1][1]) < kNearVertical) {
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  }
  return glm::degrees(Vec3{x, y, z});
}

Vec3 MoveTowards(Vec3 from, Vec3 to, float maxStep) {
  const Vec3 delta = to - from;
  const float distance = glm::length(delta);
  if (distance <= maxStep || distance == 0.0f) return to;
  return from + delta / distance * maxStep;
}

Quat LookRotation(Vec3 direction, Vec3 up) {
  constexpr float kTiny = 1e-12f;
  // The dot product is a squared length, so directions shorter than 1e-6 count as zero and never
  // reach normalize, which would divide by that length.
  if (glm::dot(direction, direction) < kTiny) return kIdentity;
  Vec3 forward = glm::normalize(direction);
  Vec3 right = glm::cross(up, forward);
  if (glm::dot(right, right) < kTiny) right = glm::cross(kWorldUp, forward);
  if (glm::dot(right, right) < kTiny) right = glm::cross(Vec3{0, 0, 1}, forward);
  right = glm::normalize(right);
  // Already unit length, since forward and right are perpendicular unit vectors.
  Vec3 trueUp = glm::cross(forward, right);
  return glm::quat_cast(glm::mat3(right, trueUp, forward));
}

}  // namespace finlines
