#pragma once
// Scene objects the draw-list and renderer tests lay out by hand: the main camera at z = -10 looking
// along +z at the origin, a coloured mesh, and a UI rectangle anchored at the canvas's top-left.
#include <string>

#include "platform/camera.h"
#include "platform/field_codec.h"
#include "platform/render_data.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace finlines::testing {

inline finlines::Camera& AddMainCamera(Scene& scene) {
  SceneObject& eye = scene.CreateObject("Main Camera");
  eye.SetTag("MainCamera");
  eye.transform().localPosition = {0, 0, -10};
  return eye.AddComponent<finlines::Camera>();
}

inline SceneObject& AddMeshObject(Scene& scene, MeshKind mesh, Vec3 position, Color colour,
                                  float scale = 2.0f) {
  SceneObject& object = scene.CreateObject(EnumName(mesh));
  object.transform().localPosition = position;
  object.transform().localScale = Vec3{scale};
  auto& renderer = object.AddComponent<MeshRenderer>();
  renderer.mesh = mesh;
  renderer.colors = {colour};
  return object;
}

inline SceneObject& AddUiObject(Scene& scene, const std::string& name, Vec2 offset, Vec2 size,
                                int order = 0) {
  SceneObject& object = scene.CreateObject(name);
  auto& rect = object.AddComponent<finlines::UiRect>();
  rect.anchorMin = rect.anchorMax = {0.0f, 0.0f};
  rect.pivot = {0.0f, 0.0f};
  rect.offset = offset;
  rect.size = size;
  rect.order = order;
  return object;
}

}  // namespace finlines::testing
