#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/deferred_calls.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scene_object.h"
#include "platform/task.h"
#include "platform/tween.h"

namespace finlines {

class Engine;
class Camera;
class Button;
struct InputState;
struct PointerState;

// The running scene: owns its objects in creation order, keeps indexes by component type and by tag, and
// runs its part of the frame for the engine.
class Scene {
 public:
  Scene(Engine& engine, std::string name, int buildIndex);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Engine& engine() const { return *engine_; }
  const std::string& name() const { return name_; }
  int buildIndex() const { return buildIndex_; }

  SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
  // Copies a template at a world position and orientation, optionally under a parent (keeping the world
  // placement). Answers null for an empty template.
  SceneObject* Instantiate(const TemplateRef& source, Vec3 position, Quat rotation = kIdentity,
                           SceneObject* parent = nullptr);
  // Removes the object and its children at the end of the frame, or at the end of the first frame whose
  // clock reaches now + delay. An earlier pending removal is kept.
  void Remove(SceneObject& object, float delay = 0.0f);

  template <class T>
  T* FindFirst() const {
    return static_cast<T*>(FindFirst(TypeOf<T>()));
  }
  template <class T>
  std::vector<T*> FindAll() const {
    std::vector<T*> out;
    for (Component* c : FindAll(TypeOf<T>())) out.push_back(static_cast<T*>(c));
    return out;
  }
  // Visits what FindAll<T> would list, in its order, without building the list: the per-frame passes
  // over every agent or collider would otherwise copy thousands of pointers twice a frame. Components
  // added during the visit are visited too.
  template <class T, class Visit>
  void ForEachActive(Visit&& visit) const {
    const auto it = byType_.find(&TypeOf<T>());
    if (it == byType_.end()) return;
    const std::vector<Handle<Component>>& list = it->second;
    for (size_t i = 0; i < list.size(); ++i)
      if (Component* c = list[i].get(); c && c->gameObject().activeInHierarchy()) visit(*static_cast<T*>(c));
  }
  Component* FindFirst(const TypeInfo& type) const;
  std::vector<Component*> FindAll(const TypeInfo& type) const;
  // Active objects (in the hierarchy) with the tag, in creation order.
  std::vector<ObjectRef> FindActiveWithTag(std::string_view tag) const;
  SceneObject* FindByPath(std::string_view path) const;
  SceneObject* FindByName(std::string_view name) const;
  Camera* mainCamera() const;

  const std::vector<std::unique_ptr<SceneObject>>& objects() const { return objects_; }

  TaskScheduler& tasks() { return tasks_; }
  DeferredCalls& deferred() { return deferred_; }
  TweenSystem& tweens() { return tweens_; }
  Physics& physics() { return physics_; }
  Navigation& navigation() { return navigation_; }
  SceneNavSettings navSettings;

  // Inline templates of the scene file; "#Name" looks here before the shared templates.
  std::unordered_map<std::string, TemplateRef> templates;
  TemplateRef FindTemplate(std::string_view name) const;

  // --- the engine's frame, in order (see Engine::Step) ---
  void Activate();  // after loading: Awake of every component, in creation order
  void RunStarts();
  void StepWorld(float dt);
  void HandleInput(const InputState& input);
  void RunUpdates();
  void RunTimers();  // tasks, deferred calls, tweens
  void ProcessRemovals();
  // Clicks a button by its object's name; false when there is no such active, interactable button.
  bool ClickButton(std::string_view objectName);
  // Ends the scene: OnDestroy of every component while the scene is still whole.
  void Close();

  // For SceneObject and the loader.
  Component& Attach(SceneObject& object, const TypeInfo& type, bool awakeNow);
  void Awaken(Component& component);
  void Retag(SceneObject& object, const std::string& oldTag);
  bool active() const { return active_; }
  // Bumped whenever an object is switched on or off, re-parented or deleted: cached hierarchy answers
  // older than it are worked out again.
  uint64_t hierarchyVersion() const { return hierarchyVersion_; }
  void HierarchyChanged() { ++hierarchyVersion_; }
  // The object, or one above it, was switched on or off or moved: its subtree's frame ticks follow.
  void ActivityMayHaveChanged(SceneObject& object);
  // Adds the component to the frame ticks to run, or takes it out, as its state now says.
  void RefreshUpdating(Component& component);
  void StopUpdating(Component& component);

 private:
  // A frame tick to run: only started, enabled components of active objects are listed, so the frame
  // asks nothing of the others. Raw pointers: a component leaves the list before it is destroyed.
  struct Updater {
    Component* component;  // null: taken out, its place kept until the list is compacted
    void (*update)(Component&);
  };
  struct PendingRemoval {
    ObjectRef object;
    double due;
  };
  void Press(Vec2 screen);
  bool PressUi(Vec2 screen);
  void FollowHeldButton(const PointerState& pointer);
  void LetGoOfHeldButton();
  void Dispatch(const std::vector<Contact>& contacts);
  void DeliverContact(SceneObject& to, SceneObject& other, bool trigger);
  void Destroy(SceneObject& object);
  void RefuseGrowingPastLimits(const Blueprint& source) const;
  void CollectSubtree(SceneObject& object, std::vector<SceneObject*>& out);
  void DeleteDoomed();
  void PurgeDead();
  size_t UpdaterPlace(uint64_t order) const;
  void CompactUpdaters();

  Engine* engine_;
  std::string name_;
  int buildIndex_;
  bool active_ = false;
  int instantiating_ = 0;  // inside Instantiate: its objects are reported as one copy
  bool closed_ = false;
  uint64_t nextCreationIndex_ = 0;
  uint64_t hierarchyVersion_ = 1;

  TaskScheduler tasks_;
  DeferredCalls deferred_;
  TweenSystem tweens_;
  Physics physics_;
  Navigation navigation_;

  std::vector<std::unique_ptr<SceneObject>> objects_;
  std::unordered_map<const TypeInfo*, std::vector<Handle<Component>>> byType_;
  std::unordered_map<std::string, std::vector<ObjectRef>> byTag_;
  std::vector<Updater> updaters_;        // in attach order, which is the order they run in
  std::vector<uint64_t> updaterOrders_;  // the attach order of each, apart: the frame does not read it
  size_t updaterGaps_ = 0;
  bool updating_ = false;             // inside RunUpdates, at `running_`
  bool updatersMoved_ = false;        // a tick listed another: the pass re-reads the list
  const Updater* running_ = nullptr;  // the entry of the tick running now
  uint64_t nextAttachOrder_ = 0;
  std::vector<Handle<Component>> pendingStarts_;
  std::vector<PendingRemoval> removals_;
  std::vector<Contact> contacts_;
  Handle<Button> heldButton_;  // the button the pointer went down on, while it holds it
  bool dead_ = false;
  static constexpr int kPurgeEveryFrames = 30;
  int framesSincePurge_ = 0;
};

Engine& Component::engine() const {
  return owner_->scene().engine();
}

}  // namespace finlines
