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

// The ellipsoid is the unit sphere taken to clip space by `a` (its rows for clip x, y and w), so its outline
// on the canvas is the conic of the dual quadric a diag(1, 1, 1, -1) a^T: each edge of the rect is a canvas
// line tangent to it. That is the outline itself, where the ellipsoid's box's corners reach well outside it.
// The spare room is far wider than the rounding of the rays. In front of the camera only: an ellipsoid that
// reaches behind it has no bounded outline. A crowd asks this for every part of every fish each frame.
CanvasRect EllipsoidOnCanvas(const CanvasProjection& projection, const glm::mat4& modelToClip,
                             const glm::vec3& centre, const glm::vec3& halfAxes, float* nearest) {
  constexpr float kInfinite = std::numeric_limits<float>::infinity();
  const CanvasRect everywhere{glm::vec2(-kInfinite), glm::vec2(kInfinite)};
  if (nearest) *nearest = -kInfinite;
  constexpr std::array<int, 3> kRows{0, 1, 3};  // clip x, y and w
  std::array<std::array<double, 4>, 3> a{};
  for (std::size_t r = 0; r < kRows.size(); ++r) {
    const int row = kRows[r];
    a[r][3] = modelToClip[3][row];
    for (int axis = 0; axis < 3; ++axis) {
      const double along = modelToClip[axis][row];
      a[r][axis] = along * halfAxes[axis];
      a[r][3] += along * centre[axis];
    }
  }
  // w is linear on the sphere, w3 + (w0, w1, w2) . u for |u| = 1: least where u points against that.
  const auto& w = a[2];
  const double least = w[3] - std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  if (!(least > 0.0)) return everywhere;
  auto dual = [&](std::size_t i, std::size_t j) {
    return a[i][0] * a[j][0] + a[i][1] * a[j][1] + a[i][2] * a[j][2] - a[i][3] * a[j][3];
  };
  const double ww = dual(2, 2);  // below 0, as the plane w = 0 misses the ellipsoid
  // The tangents x = k w (and y = k w): ww k^2 - 2 iw k + ii = 0.
  auto span = [&](std::size_t i) -> std::optional<std::pair<double, double>> {
    const double iw = dual(i, 2), discriminant = iw * iw - dual(i, i) * ww;
    if (!(discriminant >= 0.0)) return std::nullopt;
    const double root = std::sqrt(discriminant);
    return std::pair{(iw + root) / ww, (iw - root) / ww};  // ww < 0: the least first
  };
  const auto x = span(0), y = span(1);
  if (!x || !y) return everywhere;
  const glm::dvec2 canvas = projection.canvas();
  const CanvasRect box{glm::vec2((x->first * 0.5 + 0.5) * canvas.x, (0.5 - y->second * 0.5) * canvas.y),
                       glm::vec2((x->second * 0.5 + 0.5) * canvas.x, (0.5 - y->first * 0.5) * canvas.y)};
  const glm::vec2 room = 2.0f + 0.05f * (box.max - box.min);
  const CanvasRect grown{box.min - room, box.max + room};
  const bool finite = std::isfinite(grown.min.x) && std::isfinite(grown.min.y) &&
                      std::isfinite(grown.max.x) && std::isfinite(grown.max.y);
  if (!finite) return everywhere;
  // The spare depth, like the spare room, is far more than the rounding.
  if (nearest) *nearest = static_cast<float>(least - 1e-3 * least - 1e-3);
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
