#pragma once
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace finlines {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Color = glm::vec4;

// How far in from each edge of the screen (in its pixels) the UI keeps: what a phone's notch, rounded
// corners and home indicator cover.
struct ScreenInsets {
  float top = 0.0f, right = 0.0f, bottom = 0.0f, left = 0.0f;
  bool operator==(const ScreenInsets&) const = default;
};

inline constexpr Quat kIdentity{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vec3 kWorldUp{0.0f, 1.0f, 0.0f};

// Euler angles in degrees, applied about z, then x, then y (the usual convention of level editors).
Quat QuatFromEuler(Vec3 degrees);
// The angles of a rotation, each in [-180, 180] (pitch in [-90, 90]). At and near a pitch of +-90 degrees,
// where yaw and roll turn about one axis and only their difference (or sum) is defined, the roll is 0:
// one rotation is always written the same way.
Vec3 EulerFromQuat(Quat q);
// A rotation whose forward (+z) points along `direction`; `up` falls back to world up (or world forward)
// when it is zero or parallel to the direction. A zero direction gives the identity.
Quat LookRotation(Vec3 direction, Vec3 up = kWorldUp);
Quat AngleAxis(float degrees, Vec3 axis);
// Steps from `from` towards `to` by at most `maxStep`, landing exactly on `to` when it is closer.
Vec3 MoveTowards(Vec3 from, Vec3 to, float maxStep);

}  // namespace finlines
