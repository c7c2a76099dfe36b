#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/transform.h"
#include "platform/type_registry.h"

namespace finlines {

inline constexpr int kDefaultLayer = 0;
inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr int kUiLayer = 5;

// Its scene and transform come first: a frame's passes over thousands of objects (ticks, tweens) then
// mostly touch one cache line of each.
class SceneObject final : public Tracked {
 public:
  SceneObject(Scene& scene, std::string name, uint64_t creationIndex);
  ~SceneObject() override;

 private:
  Scene* scene_;  // the owning scene outlives its objects
  Transform transform_;

 public:
  std::string name;
  int layer = kDefaultLayer;
  std::string templateName;  // the template a copy's root was made from; empty otherwise

  Scene& scene() const { return *scene_; }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  uint64_t creationIndex() const { return creationIndex_; }

  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag);

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  // Removal is pending from Remove() until the end of the frame (or the due time).
  bool removalPending() const { return removalPending_; }

  template <class T>
  T* GetComponent() const {
    const TypeInfo* wanted = &TypeOf<T>();
    for (const auto& c : components_) {
      if (&c->type() == wanted) return static_cast<T*>(c.get());
    }
    return nullptr;
  }
  // Throws MisuseError when T was never registered.
  template <class T>
  T& AddComponent() {
    const TypeInfo& type = TypeOf<T>();
    if (!type.create) ThrowUnregistered(ReadableTypeName(typeid(T).name()));
    return static_cast<T&>(AddComponent(type));
  }
  Component& AddComponent(const TypeInfo& type);
  Component* GetComponent(const TypeInfo& type) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // "Parent/Child" path from the scene root, for messages and the state dump.
  std::string path() const;
  SceneObject* FindChild(std::string_view name) const;

 private:
  friend class Scene;
  std::string tag_ = "Untagged";
  bool active_ = true;
  // activeInHierarchy as of the scene's hierarchy version activeCheckedAt_: every updater asks each frame.
  mutable bool activeInHierarchy_ = true;
  mutable uint64_t activeCheckedAt_ = 0;
  bool removalPending_ = false;
  bool doomed_ = false;  // removal is being carried out this frame
  uint64_t creationIndex_;
  std::vector<std::unique_ptr<Component>> components_;
};

using ObjectRef = Handle<SceneObject>;

Transform& Component::transform() const {
  return owner_->transform();
}
Scene& Component::scene() const {
  return owner_->scene();
}

}  // namespace finlines
