#pragma once

namespace finlines {

class Scene;
class SceneObject;

// What a tool (the trace, a debug panel) may watch of the engine's own work, beyond what the game logs.
// The game never implements it; every call is optional and made while the engine is in a sound state.
class EngineObserver {
 public:
  virtual ~EngineObserver() = default;
  // A scene became the running one (at open, or at the end of the frame that switched to it).
  virtual void SceneActivated(const Scene& /*scene*/) {}
  // An object made while the scene runs: a template's copy (its root, whose templateName is set) or an
  // object made in code. The scene file's own objects come with SceneActivated.
  virtual void ObjectCreated(const SceneObject& /*object*/) {}
  // An object (with everything below it) is being removed, at the end of its frame.
  virtual void ObjectRemoved(const SceneObject& /*object*/) {}
  // A new contact delivered this frame: a trigger entry or a collision entry.
  virtual void ContactBegan(const SceneObject& /*a*/, const SceneObject& /*b*/, bool /*trigger*/) {}
};

}  // namespace finlines
