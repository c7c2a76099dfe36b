#pragma once
#include <optional>

#include "platform/camera.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace finlines {

// The first collider under a screen point, as the path drawers sample it: the ray from the camera
// through the point `sampleDepth` in front of it, cast `rayLength` far.
std::optional<RaycastHit> HitUnderScreenPoint(Scene& scene, const Camera& camera, Vec2 screen,
                                              float sampleDepth, float rayLength);

}  // namespace finlines
