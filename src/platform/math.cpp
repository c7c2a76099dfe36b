/*
 * Converts between angles in degrees and quaternions, and builds the rotation that turns +z
 * towards a given direction.
 */
#include "platform/math.h"

#include <glm/gtx/euler_angles.hpp>

namespace finlines {

Quat AngleAxis(float degrees, Vec3 axis) {
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

Quat QuatFromEuler(Vec3 d) {
  return AngleAxis(d.y, {0, 1, 0}) * AngleAxis(d.x, {1, 0, 0}) * AngleAxis(d.z, {0, 0, 1});
}

Vec3 EulerFromQuat(Quat q) {
  float x = 0, y = 0, z = 0;
  glm::extractEulerAngleYXZ(glm::mat4_cast(q), y, x, z);
  return glm::degrees(Vec3{x, y, z});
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
