#pragma once

// Where meshes show on the UI canvas (DrawList::uiCanvas units, y down) and what lies in front at a point
// of it, for laying out what is drawn over them: labels that must sit on their own fish and on no other.

#include <optional>

#include <glm/glm.hpp>

namespace finlines::render {

struct CanvasRect {
  glm::vec2 min{0.0f};
  glm::vec2 max{0.0f};
  bool Overlaps(const CanvasRect& other) const {
    return min.x < other.max.x && other.min.x < max.x && min.y < other.max.y && other.min.y < max.y;
  }
  bool Holds(glm::vec2 point) const {
    return min.x <= point.x && point.x <= max.x && min.y <= point.y && point.y <= max.y;
  }
};

// The world seen through a camera's view-projection, on the canvas.
class CanvasProjection {
 public:
  CanvasProjection() = default;
  CanvasProjection(const glm::mat4& viewProj, glm::vec2 canvas);
  // With the clip w too (the distance along the view); nothing for a point behind the camera.
  std::optional<glm::vec2> Project(const glm::vec3& world, float* w = nullptr) const;
  // The line of sight through a canvas point, from the near plane (at 0) to the far one (at 1).
  struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};
  };
  Ray RayThrough(glm::vec2 point) const;
  glm::vec2 canvas() const { return canvas_; }
  // The clip w (the distance along the view) of a point.
  float Depth(const glm::vec3& world) const;
  const glm::mat4& viewProj() const { return viewProj_; }

 private:
  glm::mat4 viewProj_{1.0f};
  glm::mat4 inverse_{1.0f};
  glm::vec2 canvas_{1.0f};
};

// Around the 8 corners of model-space bounds `low`..`high` drawn with `model`; nothing when one is behind
// the camera.
std::optional<CanvasRect> BoxOnCanvas(const CanvasProjection& projection, const glm::mat4& model,
                                      const glm::vec3& low, const glm::vec3& high);

// Around every canvas point whose line of sight meets the ellipsoid `centre`, `halfAxes` in the model space
// that `modelToClip` (the projection's viewProj times the model matrix) takes to clip space, with room to
// spare for rounding; the whole plane when it reaches behind the camera. A ray through a point outside it
// misses, so a caller can skip the ray. With `nearest`, the least clip w (the distance along the view) of
// any point of the ellipsoid, or less.
CanvasRect EllipsoidOnCanvas(const CanvasProjection& projection, const glm::mat4& modelToClip,
                             const glm::vec3& centre, const glm::vec3& halfAxes, float* nearest = nullptr);

// An ellipsoid in the world, as the matrix that takes it onto the unit sphere.
struct WorldEllipsoid {
  glm::mat4 toUnit{1.0f};
  // `centre` and `halfAxes` in the model space of `model`.
  static WorldEllipsoid Of(const glm::mat4& model, const glm::vec3& centre, const glm::vec3& halfAxes);
  // Where along the ray it first meets the ellipsoid; nothing when it misses.
  std::optional<float> Hit(const CanvasProjection::Ray& ray) const;
};

}  // namespace finlines::render
