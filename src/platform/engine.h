#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/debug_log.h"
#include "platform/frame_clock.h"
#include "platform/input.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "platform/scene_file.h"
#include "platform/services.h"
#include "platform/settings_store.h"

namespace finlines {

class EngineObserver;

// A scene being loaded in the background; done once it is ready to replace the running scene.
struct SceneLoad {
  int buildIndex = 0;
  bool done = false;
  float progress = 0.0f;
};

struct EngineOptions {
  std::filesystem::path assetsDir = "assets";
  uint64_t seed = 1;
  Vec2 screenSize{540.0f, 960.0f};
};

// Registers every engine component type (colliders, agents, UI, renderers ...). Idempotent.
void RegisterPlatformTypes();

// The engine: the clock, the services, the running scene and the frame.
class Engine {
 public:
  Engine(const EngineOptions& options, SettingsStore& settings, EventSink& events);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // One frame, in this order: clock; Start of new behaviours; navigation and physics (contacts);
  // input (UI clicks, presses); frame ticks; timed tasks; deferred calls; tweens; removals, then a
  // requested scene switch.
  void Step(float dt);

  const FrameClock& clock() const { return clock_; }
  double time() const { return clock_.time; }
  float deltaTime() const { return clock_.deltaTime; }

  bool hasScene() const { return scene_ != nullptr; }
  Scene& scene() { return *scene_; }

  // NewScene, OpenScene*, and Shutdown free the running scene at once, so calling them from inside Step
  // (from a behaviour, task or callback) aborts with a message in every build; use LoadScene there.

  // Replaces the running scene with a new empty one at once (tests build scenes in code).
  Scene& NewScene(std::string name = "test", int buildIndex = -1);
  // Opens a scene of the build list at once (before the first frame, or from tools).
  void OpenScene(int buildIndex);
  // Opens a scene file at once; the build index is what the scene reports.
  void OpenSceneFile(const std::filesystem::path& file, int buildIndex = -1);
  // Opens a scene from JSON text at once; `label` names it in errors.
  void OpenSceneText(const std::string& json, const std::string& label, int buildIndex = -1);
  // Reads and checks the scene now (throwing SceneError when it does not open) and replaces the running
  // scene with it at the end of this frame.
  void LoadScene(int buildIndex);
  // Reads the scene now; it reports done from the next frame on and replaces the running scene at the
  // end of that frame.
  std::shared_ptr<const SceneLoad> LoadSceneAsync(int buildIndex);
  bool HasBuildIndex(int buildIndex) const;
  int sceneCount() const;
  // Ends the running scene (its components' OnDestroy run), e.g. when the game quits.
  void Shutdown();

  AssetLibrary& assets() { return assets_; }
  SettingsStore& settings() { return *settings_; }
  Random& random() { return random_; }
  DebugLog& log() { return log_; }
  Analytics& analytics() { return analytics_; }
  Attribution& attribution() { return attribution_; }
  EventSink& events() { return *events_; }
  InputState& input() { return input_; }
  void SetInputSource(InputSource* source) { inputSource_ = source; }
  // Tools and presenters watching the engine's work, told in the order they were added. Adding an
  // observer of another engine moves it here. Not from inside a notification.
  void AddObserver(EngineObserver& observer);
  void RemoveObserver(EngineObserver& observer);
  // The game announces something that happened on `source` for whoever presents it (sound, tools);
  // `event` is one of the game's own kinds, which the engine does not interpret.
  void Raise(int event, const SceneObject& source);
  // Tells every observer, in order: `call(observer)`.
  template <class Call>
  void Notify(Call&& call) const {
    for (EngineObserver* observer : observers_) call(*observer);
  }

  Vec2 screenSize;
  // The UI is laid out inside these; the world is drawn on the whole screen.
  ScreenInsets safeInsets;

 private:
  void StepScene(Scene& scene, float dt);
  void Replace(std::unique_ptr<Scene> next);
  void SwitchIfRequested();
  void RequireOutsideStep(const char* call) const;

  FrameClock clock_;
  AssetLibrary assets_;
  SettingsStore* settings_;
  EventSink* events_;
  Random random_;
  DebugLog log_;
  Analytics analytics_;
  Attribution attribution_;
  InputState input_;
  InputSource* inputSource_ = nullptr;
  std::vector<EngineObserver*> observers_;

  std::unique_ptr<Scene> scene_;
  std::unique_ptr<Scene> pending_;    // read, waiting to replace the running scene
  std::unique_ptr<Scene> requested_;  // a switch asked for in this frame, read and checked when asked
  std::shared_ptr<SceneLoad> load_;   // the background load in progress
  bool pendingReadyThisFrame_ = false;
  bool stepping_ = false;  // inside Step: the running scene must not be freed
};

}  // namespace finlines
