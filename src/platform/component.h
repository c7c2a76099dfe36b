#pragma once
#include <cstdint>
#include <string>

#include "platform/frame_clock.h"
#include "platform/handle.h"

namespace finlines {

class SceneObject;
class Transform;
class Scene;
class Engine;
struct TypeInfo;

// What a trigger or collision entry tells a behaviour about the other object.
struct Collision {
  Handle<SceneObject> gameObject;
  std::string tag;
  std::string name;
};

// Base of everything attached to a scene object. Engine components may override the protected hooks;
// game behaviours have no virtual operations of their own: the engine calls their Start, Update, ...
// through their type's descriptor.
// The clock and the owner come last: a frame tick reads them and the behaviour's first fields, which
// then mostly share one cache line.
class Component : public Tracked {
 public:
  SceneObject& gameObject() const { return *owner_; }
  // Inline (in scene_object.h and scene.h): frame ticks reach them every frame.
  inline Transform& transform() const;
  inline Scene& scene() const;
  inline Engine& engine() const;
  const TypeInfo& type() const { return *type_; }
  // The engine's clock, one step from the component: frame ticks read the frame time every frame, and
  // through the object, the scene and the engine it would be four.
  const FrameClock& clock() const { return *clock_; }

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Enabled, and its object active in the hierarchy.
  bool isActiveAndEnabled() const;

 protected:
  virtual void OnEnabledChanged(bool /*on*/) {}

 private:
  friend class SceneObject;
  friend class Scene;
  const TypeInfo* type_ = nullptr;
  uint64_t attachOrder_ = 0;
  bool enabled_ = true;
  bool started_ = false;
  bool updating_ = false;              // in the scene's list of frame ticks to run
  const FrameClock* clock_ = nullptr;  // its engine's, which outlives the scene
  SceneObject* owner_ = nullptr;       // the owning object outlives its components
};

}  // namespace finlines
