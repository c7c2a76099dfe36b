#pragma once
#include <string_view>
#include <vector>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/scene_object.h"
#include "platform/task.h"
#include "platform/type_registry.h"

namespace finlines {

// Base of the game's behaviours: a component with the engine's services at hand, so game code reads as
// the behaviour it describes.
class Behaviour : public Component {
 public:
  // Timed tasks, owned by this behaviour: the first step runs now.
  void StartTask(Task task) { scene().tasks().Start(std::move(task), *this); }
  // Deferred calls of this behaviour's registered methods, by name. A name that is not a registered
  // method of this type throws MisuseError, so a misspelt name cannot pass as a call never made.
  void Invoke(std::string_view method, float delay);
  void CancelInvoke(std::string_view method);
  bool IsInvoking(std::string_view method) const { return scene().deferred().IsPending(*this, method); }
  // Runs the pending deferred calls of `method` now, if any: work a closing scene must not drop.
  void FlushInvoke(std::string_view method);

 protected:
  SceneObject* Instantiate(const TemplateRef& source, Vec3 position, Quat rotation = kIdentity,
                           SceneObject* parent = nullptr) const {
    return scene().Instantiate(source, position, rotation, parent);
  }
  void Remove(SceneObject& object, float delay = 0.0f) const { scene().Remove(object, delay); }
  template <class T>
  T* FindFirst() const {
    return scene().FindFirst<T>();
  }
  std::vector<ObjectRef> FindActiveWithTag(std::string_view tag) const {
    return scene().FindActiveWithTag(tag);
  }
  template <class T>
  T* GetComponent() const {
    return gameObject().GetComponent<T>();
  }

  float deltaTime() const { return clock().deltaTime; }
  double time() const { return clock().time; }
  void Log(std::string_view line) const { engine().log().Write(line); }
  SettingsStore& settings() const { return engine().settings(); }
  Random& random() const { return engine().random(); }
  const InputState& input() const { return engine().input(); }
  Camera* mainCamera() const { return scene().mainCamera(); }
  TweenSystem& tweens() const { return scene().tweens(); }

 private:
  const MethodDesc& RegisteredMethod(std::string_view method, std::string_view caller) const;
};

// Shows or hides an object (an empty handle is left alone).
inline void SetActive(const ObjectRef& object, bool active) {
  if (SceneObject* o = object.get()) o->SetActive(active);
}

// Switches a component on or off (an empty handle is left alone).
template <class T>
void SetEnabled(const Handle<T>& component, bool on) {
  if (T* c = component.get()) c->SetEnabled(on);
}

}  // namespace finlines
