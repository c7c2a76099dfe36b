#pragma once
#include "platform/component.h"
#include "platform/math.h"

namespace finlines {

struct Ray {
  Vec3 origin;
  Vec3 direction;  // unit length
};

// Perspective camera looking along its object's forward (+z).
//
// Screen coordinates are pixels of the window's logical size (Engine::screenSize): x to the right from
// the left edge, y downward from the TOP edge, (0, 0) the top-left corner. A "depth" is the distance
// along the camera's forward axis.
class Camera : public Component {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClip = 0.1f;
  float farClip = 1000.0f;
  Color background{0.55f, 0.82f, 0.95f, 1.0f};

  // fieldOfView, widened on a screen narrower than the UI's canvas so that the world seen across the
  // screen's width is the same as on a 9:16 screen (the canvas band sees what a 9:16 screen sees).
  float VerticalFieldOfView() const;
  glm::mat4 ViewMatrix() const;
  glm::mat4 ProjectionMatrix() const;
  Vec3 ScreenToWorldPoint(Vec3 screenAndDepth) const;
  Ray ScreenPointToRay(Vec2 screen) const;
  // x, y in screen pixels, z the depth (negative behind the camera).
  Vec3 WorldToScreenPoint(Vec3 world) const;

 private:
  Vec2 screen() const;
  float aspect() const;
};

void RegisterCamera();

}  // namespace finlines
