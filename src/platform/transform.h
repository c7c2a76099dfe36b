#pragma once
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"

namespace finlines {

class SceneObject;

enum class Space { Self, World };

// Placement of a scene object: local values relative to the parent, world values derived on demand.
class Transform {
 public:
  explicit Transform(SceneObject& owner) : owner_(&owner) {}

  // Position and scale first: what frame ticks and tweens write most lies in the object's first cache
  // line (see SceneObject).
  Vec3 localPosition{0.0f};
  Vec3 localScale{1.0f};
  Quat localRotation = kIdentity;

  Vec3 position() const;
  void SetPosition(Vec3 world);
  Quat rotation() const;
  void SetRotation(Quat world);
  Vec3 lossyScale() const;
  glm::mat4 localToWorld() const;
  // This transform alone, relative to the parent: localToWorld is the parent's times this.
  glm::mat4 localMatrix() const;

  Vec3 forward() const { return rotation() * Vec3{0, 0, 1}; }
  Vec3 up() const { return rotation() * Vec3{0, 1, 0}; }
  Vec3 right() const { return rotation() * Vec3{1, 0, 0}; }

  void Rotate(Vec3 eulerDegrees, Space space = Space::Self);
  void Rotate(Vec3 axis, float degrees, Space space = Space::Self);
  void LookAt(Vec3 worldPoint, Vec3 worldUp = kWorldUp);
  void Translate(Vec3 delta, Space space = Space::Self);

  SceneObject* parent() const { return parent_.get(); }
  // Re-parents; with keepWorld the world placement stays as it was (the usual editor behaviour).
  void SetParent(SceneObject* newParent, bool keepWorld = true);
  const std::vector<Handle<SceneObject>>& children() const { return children_; }
  SceneObject& gameObject() const { return *owner_; }

 private:
  friend class SceneObject;
  void ForgetChild(const SceneObject* child);

  SceneObject* owner_;  // the object that owns this transform (never a separate scene thing)
  Handle<SceneObject> parent_;
  std::vector<Handle<SceneObject>> children_;
};

}  // namespace finlines
