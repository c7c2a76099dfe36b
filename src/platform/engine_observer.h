#pragma once

namespace finlines {

class Engine;
class Scene;
class SceneObject;
class Button;

// What a tool or a presenter (the trace, the renderer's caches, sound, the debug panel) may watch of the
// engine's own work, beyond what the game logs. Observers are told in the order they were added, each call
// made while the engine is in a sound state; every call is optional. The game never implements it.
//
// An observer watches one engine at a time and leaves it when either ends, so neither needs to outlive
// the other.
class EngineObserver {
 public:
  EngineObserver() = default;
  EngineObserver(const EngineObserver&) = delete;
  EngineObserver& operator=(const EngineObserver&) = delete;
  virtual ~EngineObserver();

  // A scene became the running one (at open, or at the end of the frame that switched to it). The scene
  // file's own objects come with it, not one by one.
  virtual void SceneLoaded(const Scene& /*scene*/) {}
  // The running scene is about to end (replaced, or the engine shuts down); its objects are still there.
  virtual void SceneClosed(const Scene& /*scene*/) {}
  // An object made while the scene runs: a template's copy (its root, whose templateName is set) or an
  // object made in code.
  virtual void ObjectCreated(const SceneObject& /*object*/) {}
  // An object (with everything below it) is being removed, at the end of its frame.
  virtual void ObjectRemoved(const SceneObject& /*object*/) {}
  // A new contact delivered this frame: a trigger entry or a collision entry.
  virtual void ContactBegan(const SceneObject& /*a*/, const SceneObject& /*b*/, bool /*trigger*/) {}
  // A UI button took a click (it was interactable and on).
  virtual void ButtonClicked(const Button& /*button*/) {}
  // The game announced something on `source` (see Engine::Raise); `event` is one of the game's own kinds.
  virtual void GameEventRaised(int /*event*/, const SceneObject& /*source*/) {}
  // The end of a frame, after its removals and any scene switch.
  virtual void FrameEnded() {}

  Engine* watched() const { return watched_; }

 private:
  friend class Engine;
  Engine* watched_ = nullptr;
};

}  // namespace finlines
