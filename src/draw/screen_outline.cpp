#include "draw/screen_outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

namespace finlines::render {

CanvasProjection::CanvasProjection(const glm::mat4& viewProj, glm::vec2 canvas)
    : viewProj_(viewProj), inverse_(glm::inverse(viewProj)), canvas_(canvas) {}

std::optional<glm::vec2> CanvasProjection::Project(const glm::vec3& world, float* w) const {
  const glm::vec4 clip = viewProj_ * glm::vec4(world, 1.0f);
  if (clip.w <= 0.0f) return std::nullopt;
  if (w) *w = clip.w;
  const glm::vec2 ndc = glm::vec2(clip) / clip.w;
  return glm::vec2{(ndc.x * 0.5f + 0.5f) * canvas_.x, (0.5f - ndc.y * 0.5f) * canvas_.y};
}

float CanvasProjection::Depth(const glm::vec3& world) const {
  return viewProj_[0][3] * world.x + viewProj_[1][3] * world.y + viewProj_[2][3] * world.z + viewProj_[3][3];
}

CanvasProjection::Ray CanvasProjection::RayThrough(glm::vec2 point) const {
  const glm::vec2 ndc{point.x / canvas_.x * 2.0f - 1.0f, 1.0f - point.y / canvas_.y * 2.0f};
  const glm::vec4 nearPoint = inverse_ * glm::vec4(ndc, -1.0f, 1.0f);
  const glm::vec4 farPoint = inverse_ * glm::vec4(ndc, 1.0f, 1.0f);
  const glm::vec3 from = glm::vec3(nearPoint) / nearPoint.w;
  return {from, glm::vec3(farPoint) / farPoint.w - from};
}

// The ellipsoid lies in the box of its axes, and a perspective view keeps that box's projection inside its
// corners' when all of them are in front of the camera. The spare room is far wider than the rounding of
// these corners or of the rays. In plain floats, as a crowd asks it for every part of every fish each frame.
CanvasRect EllipsoidOnCanvas(const CanvasProjection& projection, const glm::mat4& model,
                             const glm::vec3& centre, const glm::vec3& halfAxes, float* nearest) {
  constexpr float kInfinite = std::numeric_limits<float>::infinity();
  const CanvasRect everywhere{glm::vec2(-kInfinite), glm::vec2(kInfinite)};
  if (nearest) *nearest = -kInfinite;
  float least = kInfinite;
  const glm::mat4 toClip = projection.viewProj() * glm::translate(model, centre);
  constexpr std::array<int, 3> kRows{0, 1, 3};  // clip x, y and w
  CanvasRect box{glm::vec2(kInfinite), glm::vec2(-kInfinite)};
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 side((corner & 1) ? halfAxes.x : -halfAxes.x, (corner & 2) ? halfAxes.y : -halfAxes.y,
                         (corner & 4) ? halfAxes.z : -halfAxes.z);
    std::array<float, 3> clip{};
    for (std::size_t r = 0; r < kRows.size(); ++r) {
      const int row = kRows[r];
      clip[r] = toClip[3][row] + toClip[0][row] * side.x + toClip[1][row] * side.y + toClip[2][row] * side.z;
    }
    if (!(clip[2] > 0.0f)) return everywhere;
    least = std::min(least, clip[2]);
    const glm::vec2 at{(clip[0] / clip[2] * 0.5f + 0.5f) * projection.canvas().x,
                       (0.5f - clip[1] / clip[2] * 0.5f) * projection.canvas().y};
    box.min = glm::min(box.min, at);
    box.max = glm::max(box.max, at);
  }
  const glm::vec2 room = 2.0f + 0.05f * (box.max - box.min);
  const CanvasRect grown{box.min - room, box.max + room};
  const bool finite = std::isfinite(grown.min.x) && std::isfinite(grown.min.y) &&
                      std::isfinite(grown.max.x) && std::isfinite(grown.max.y);
  if (!finite) return everywhere;
  // The spare depth, like the spare room, is far more than the rounding.
  if (nearest) *nearest = least - 1e-3f * std::abs(least) - 1e-3f;
  return grown;
}

std::optional<CanvasRect> BoxOnCanvas(const CanvasProjection& projection, const glm::mat4& model,
                                      const glm::vec3& low, const glm::vec3& high) {
  std::optional<CanvasRect> box;
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 p((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y,
                      (corner & 4) ? high.z : low.z);
    const auto at = projection.Project(glm::vec3(model * glm::vec4(p, 1.0f)));
    if (!at) return std::nullopt;
    if (!box) box = CanvasRect{*at, *at};
    box->min = glm::min(box->min, *at);
    box->max = glm::max(box->max, *at);
  }
  return box;
}

WorldEllipsoid WorldEllipsoid::Of(const glm::mat4& model, const glm::vec3& centre,
                                  const glm::vec3& halfAxes) {
  return {glm::inverse(glm::scale(glm::translate(model, centre), halfAxes))};
}

namespace {

// `m` times (v, w), its first three rows, in glm's order of operations (the same bits), as plain floats: a
// crowd's labels test some hundred thousand rays a frame, and glm's vector operators were calls.
glm::vec3 Transformed(const glm::mat4& m, const glm::vec3& v, float w) {
  glm::vec3 out;
  for (int row = 0; row < 3; ++row)
    out[row] = (m[0][row] * v.x + m[1][row] * v.y) + (m[2][row] * v.z + m[3][row] * w);
  return out;
}

}  // namespace

// An affine map keeps the ray's parameter, so the unit sphere's answer is the ellipsoid's.
std::optional<float> WorldEllipsoid::Hit(const CanvasProjection::Ray& ray) const {
  const glm::vec3 o = Transformed(toUnit, ray.origin, 1.0f);
  const glm::vec3 d = Transformed(toUnit, ray.direction, 0.0f);
  const float a = glm::dot(d, d);
  const float b = glm::dot(o, d);
  const float c = glm::dot(o, o) - 1.0f;
  const float discriminant = b * b - a * c;
  if (a <= 0.0f || discriminant < 0.0f) return std::nullopt;
  const float t = (-b - std::sqrt(discriminant)) / a;
  return t >= 0.0f ? std::optional<float>(t) : std::nullopt;
}

}  // namespace finlines::render
