/*
 * Converts between world space and window pixels, for drawing and for picking. The projection
 * matrix and both point conversions take their angle from VerticalFieldOfView(), so a picked point
 * matches what is drawn there; change the angle in that one place.
 */
#include "platform/camera.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/engine.h"
#include "platform/ui.h"

namespace finlines {

Vec2 Camera::screen() const {
  return engine().screenSize;
}

float Camera::aspect() const {
  Vec2 s = screen();
  // A window of zero height counts as square, which avoids a division by zero.
  return s.y > 0 ? s.x / s.y : 1.0f;
}

float Camera::VerticalFieldOfView() const {
  Vec2 s = screen();
  UiRect::Rect band = UiRect::CanvasRect(s);
  float bandHeight = band.max.y - band.min.y;
  if (bandHeight <= 0.0f || bandHeight >= s.y) return fieldOfView;
  // Visible height grows with the tangent of the half angle, not with the angle, so the tangent is
  // scaled. With 60 degrees and a band half the screen's height, tan 30 = 0.577 doubles to 1.155,
  // giving about 98 degrees rather than 120.
  float halfTan = std::tan(glm::radians(fieldOfView) * 0.5f) * s.y / bandHeight;
  return glm::degrees(2.0f * std::atan(halfTan));
}

glm::mat4 Camera::ViewMatrix() const {
  const Transform& t = transform();
  // The world is left-handed (x right, y up, z forward, as level editors lay it out) while GL's view
  // space looks down -z: the z flip mirrors, so renderers draw with clockwise front faces.
  glm::mat4 world = glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation()) *
                    glm::scale(glm::mat4(1.0f), Vec3{1.0f, 1.0f, -1.0f});
  return glm::inverse(world);
}

glm::mat4 Camera::ProjectionMatrix() const {
  return glm::perspective(glm::radians(VerticalFieldOfView()), aspect(), nearClip, farClip);
}

Vec3 Camera::ScreenToWorldPoint(Vec3 p) const {
  Vec2 s = screen();
  float halfHeight = std::tan(glm::radians(VerticalFieldOfView()) * 0.5f) * p.z;
  float halfWidth = halfHeight * aspect();
  float nx = s.x > 0 ? (p.x / s.x) * 2.0f - 1.0f : 0.0f;
  // Pixel y runs downward while the camera's up axis runs upward, hence the flip: y = 0 gives +1,
  // the bottom edge -1.
  float ny = s.y > 0 ? 1.0f - (p.y / s.y) * 2.0f : 0.0f;
  const Transform& t = transform();
  return t.position() + t.forward() * p.z + t.right() * (nx * halfWidth) + t.up() * (ny * halfHeight);
}

Ray Camera::ScreenPointToRay(Vec2 screenPoint) const {
  Vec3 origin = transform().position();
  // Any positive depth gives the same direction; 1 is enough because the result is normalized.
  Vec3 through = ScreenToWorldPoint(Vec3{screenPoint, 1.0f});
  return Ray{origin, glm::normalize(through - origin)};
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
  const Transform& t = transform();
  Vec3 rel = world - t.position();
  float depth = glm::dot(rel, t.forward());
  Vec2 s = screen();
  // A point level with the camera has no projection; the screen centre stands in for it and avoids
  // dividing by nearly zero.
  if (std::abs(depth) < 1e-6f) return Vec3{s * 0.5f, depth};
  // Behind the camera the depth, and so both half extents, are negative, which mirrors x and y
  // about the centre. Check the sign of z before using them.
  float halfHeight = std::tan(glm::radians(VerticalFieldOfView()) * 0.5f) * depth;
  float halfWidth = halfHeight * aspect();
  float nx = glm::dot(rel, t.right()) / halfWidth;
  float ny = glm::dot(rel, t.up()) / halfHeight;
  return Vec3{(nx + 1.0f) * 0.5f * s.x, (1.0f - ny) * 0.5f * s.y, depth};
}

void RegisterCamera() {
  RegisterType<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView, "vertical field of view in degrees")
      .Field("nearClip", &Camera::nearClip, "nearest distance drawn")
      .Field("farClip", &Camera::farClip, "farthest distance drawn")
      .Field("background", &Camera::background, "colour behind everything");
}

}  // namespace finlines
