/*
 * Derives world placement from local values by recursing up the parents, and turns world values
 * back into local ones by undoing the parent's placement. Nothing is cached, so a read costs one
 * step per ancestor and sees local values written just before. World scale is a plain product per
 * axis that ignores rotation, so with rotated objects under unevenly scaled ancestors it can
 * differ from what localToWorld gives.
 */
#include "platform/transform.h"

#include <algorithm>

#include "platform/scene.h"
#include "platform/scene_object.h"

namespace finlines {

// Translation times rotation times scale, written out: each column is a rotation column scaled, which is
// what multiplying the three matrices gives, for a fraction of the work. The renderer asks for one per
// object every frame.
glm::mat4 Transform::localMatrix() const {
  const glm::mat3 rotation = glm::mat3_cast(localRotation);
  return glm::mat4(glm::vec4(rotation[0] * localScale.x, 0.0f), glm::vec4(rotation[1] * localScale.y, 0.0f),
                   glm::vec4(rotation[2] * localScale.z, 0.0f), glm::vec4(localPosition, 1.0f));
}

glm::mat4 Transform::localToWorld() const {
  if (SceneObject* p = parent()) return p->transform().localToWorld() * localMatrix();
  return localMatrix();
}

Vec3 Transform::position() const {
  SceneObject* p = parent();
  if (!p) return localPosition;
  const Transform& pt = p->transform();
  // Scale, then rotate, then offset: under an unrotated parent at x = 10 with scale 2, local x = 1
  // lands at 12.
  return pt.position() + pt.rotation() * (pt.lossyScale() * localPosition);
}

void Transform::SetPosition(Vec3 world) {
  SceneObject* p = parent();
  if (!p) {
    localPosition = world;
    return;
  }
  const Transform& pt = p->transform();
  Vec3 scale = pt.lossyScale();
  // Undoes the steps of position() in reverse: for that same parent, world x = 12 becomes 2 here
  // and 1 after the division below.
  Vec3 local = glm::inverse(pt.rotation()) * (world - pt.position());
  // On an axis of zero scale every local coordinate gives the same world place, so 0 is stored and
  // nothing is divided by zero.
  localPosition = Vec3{scale.x != 0 ? local.x / scale.x : 0.0f, scale.y != 0 ? local.y / scale.y : 0.0f,
                       scale.z != 0 ? local.z / scale.z : 0.0f};
}

Quat Transform::rotation() const {
  if (SceneObject* p = parent()) return p->transform().rotation() * localRotation;
  return localRotation;
}

void Transform::SetRotation(Quat world) {
  if (SceneObject* p = parent()) {
    localRotation = glm::normalize(glm::inverse(p->transform().rotation()) * world);
  } else {
    localRotation = glm::normalize(world);
  }
}

Vec3 Transform::lossyScale() const {
  if (SceneObject* p = parent()) return p->transform().lossyScale() * localScale;
  return localScale;
}

void Transform::Rotate(Vec3 eulerDegrees, Space space) {
  Quat delta = QuatFromEuler(eulerDegrees);
  if (space == Space::Self) {
    // A delta on the right turns about the object's own axes; on the left, as below, about the
    // world's.
    localRotation = glm::normalize(localRotation * delta);
  } else {
    SetRotation(delta * rotation());
  }
}

void Transform::Rotate(Vec3 axis, float degrees, Space space) {
  Quat delta = AngleAxis(degrees, axis);
  if (space == Space::Self) {
    localRotation = glm::normalize(localRotation * delta);
  } else {
    SetRotation(delta * rotation());
  }
}

void Transform::LookAt(Vec3 worldPoint, Vec3 worldUp) {
  SetRotation(LookRotation(worldPoint - position(), worldUp));
}

void Transform::Translate(Vec3 delta, Space space) {
  // A Self delta is rotated but not scaled, so its length is in world units.
  SetPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

void Transform::SetParent(SceneObject* newParent, bool keepWorld) {
  // World values are read before the links change, since they are derived through the old parent.
  Vec3 worldPos = position();
  Quat worldRot = rotation();
  Vec3 worldScale = lossyScale();
  if (SceneObject* old = parent()) old->transform().ForgetChild(owner_);
  parent_ = newParent;
  if (newParent) newParent->transform().children_.push_back(owner_);
  owner_->scene().HierarchyChanged();
  owner_->scene().ActivityMayHaveChanged(*owner_);
  if (!keepWorld) return;
  SetPosition(worldPos);
  SetRotation(worldRot);
  // For example, world scale 2 under a parent of scale 4 becomes local scale 0.5.
  Vec3 parentScale = newParent ? newParent->transform().lossyScale() : Vec3{1.0f};
  localScale = Vec3{parentScale.x != 0 ? worldScale.x / parentScale.x : 0.0f,
                    parentScale.y != 0 ? worldScale.y / parentScale.y : 0.0f,
                    parentScale.z != 0 ? worldScale.z / parentScale.z : 0.0f};
}

void Transform::ForgetChild(const SceneObject* child) {
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [&](const Handle<SceneObject>& h) { return !h || h.get() == child; }),
                  children_.end());
}

}  // namespace finlines
