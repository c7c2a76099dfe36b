/*
 * Casts a single physics ray for a screen point.
 */
#include "input/pointer_ray.h"

namespace finlines {

std::optional<RaycastHit> HitUnderScreenPoint(Scene& scene, const Camera& camera, Vec2 screen,
                                              float sampleDepth, float rayLength) {
  Vec3 eye = camera.transform().position();
  Vec3 through = camera.ScreenToWorldPoint(Vec3{screen, sampleDepth});
  // After normalizing, sampleDepth affects only the direction; rayLength alone limits the reach.
  return scene.physics().Raycast(eye, glm::normalize(through - eye), rayLength);
}

}  // namespace finlines
