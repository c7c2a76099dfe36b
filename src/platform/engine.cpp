/*
 * Runs the game frame by frame and owns the running scene. Step advances the clock, polls input
 * and steps the scene, and a switch asked for meanwhile waits until the scene's own passes are
 * over. Immediate opens and deferred loads both end in Replace, which closes the old scene,
 * activates the next and tells the observers. Engine and observer point at each other, and both
 * links are cleared together so that either may be destroyed first.
 */
#include "platform/engine.h"

#include <algorithm>

#include "platform/camera.h"
#include "platform/engine_observer.h"
#include "platform/misuse.h"
#include "platform/render_data.h"
#include "platform/ui.h"

namespace finlines {

void RegisterPlatformTypes() {
  RegisterCamera();
  RegisterUi();
  RegisterRenderData();
  RegisterPhysics();
  RegisterNavigation();
}

// Both lambdas read clock_ when they are called, so they give the current game time, not the time
// of construction.
Engine::Engine(const EngineOptions& options, SettingsStore& settings, EventSink& events)
    : screenSize(options.screenSize),
      assets_(options.assetsDir),
      settings_(&settings),
      events_(&events),
      random_(options.seed),
      analytics_(events, [this] { return clock_.time; }),
      attribution_(events, [this] { return clock_.time; }) {
  RegisterPlatformTypes();
  assets_.AttachEngine(*this);
}

Engine::~Engine() {
  Shutdown();
  // Shutdown above still needs the observers, to tell them of the scene's end. Clearing watched_
  // afterwards keeps their destructors from calling into a freed engine.
  for (EngineObserver* observer : observers_) observer->watched_ = nullptr;
}

EngineObserver::~EngineObserver() {
  if (watched_) watched_->RemoveObserver(*this);
}

void Engine::AddObserver(EngineObserver& observer) {
  if (observer.watched_ == this) return;
  if (observer.watched_) observer.watched_->RemoveObserver(observer);
  observers_.push_back(&observer);
  observer.watched_ = this;
}

void Engine::RemoveObserver(EngineObserver& observer) {
  if (observer.watched_ != this) return;
  // watched_ equals this exactly while the observer is in the list, so the search cannot miss and
  // erase gets a valid iterator.
  observers_.erase(std::find(observers_.begin(), observers_.end(), &observer));
  observer.watched_ = nullptr;
}

void Engine::Raise(int event, const SceneObject& source) {
  Notify([&](EngineObserver& o) { o.GameEventRaised(event, source); });
}

void Engine::Shutdown() {
  RequireOutsideStep("Shutdown");
  pending_.reset();
  if (scene_) Notify([&](EngineObserver& o) { o.SceneClosed(*scene_); });
  scene_.reset();
}

void Engine::Step(float dt) {
  // Clears the flag even when a step throws; left set, it would make the next OpenScene or
  // Shutdown abort, including the Shutdown in the destructor.
  struct SteppingScope {
    bool& flag;
    explicit SteppingScope(bool& f) : flag(f) { flag = true; }
    ~SteppingScope() { flag = false; }
  } stepping(stepping_);
  clock_.deltaTime = dt;
  clock_.time += static_cast<double>(dt);
  ++clock_.frame;
  // A load asked for during frame 10 turns done here in frame 11, ahead of input and updates, so
  // the old scene's code can see it before the switch at that frame's end.
  if (load_ && pending_ && !load_->done) {
    load_->done = true;
    load_->progress = 1.0f;
    pendingReadyThisFrame_ = true;
  }
  if (inputSource_) inputSource_->Poll(input_, *this);
  if (scene_) StepScene(*scene_, dt);
  Notify([](EngineObserver& o) { o.FrameEnded(); });
}

void Engine::StepScene(Scene& s, float dt) {
  s.RunStarts();
  s.StepWorld(dt);
  s.HandleInput(input_);
  s.RunUpdates();
  s.RunTimers();
  s.ProcessRemovals();
  SwitchIfRequested();
}

void Engine::SwitchIfRequested() {
  // A LoadScene switch goes before a background load that is ready in the same frame. The move
  // empties requested_ before Replace runs, so a LoadScene made while the next scene activates is
  // kept.
  if (requested_) {
    Replace(std::move(requested_));
    return;
  }
  if (pendingReadyThisFrame_) {
    pendingReadyThisFrame_ = false;
    load_.reset();
    Replace(std::move(pending_));
  }
}

void Engine::Replace(std::unique_ptr<Scene> next) {
  // The old scene's components end before the new scene wakes. Closed here rather than by its destructor,
  // so that a failure of their last work (a save on a full disk) reaches the caller instead of ending the
  // program.
  if (scene_) {
    Notify([&](EngineObserver& o) { o.SceneClosed(*scene_); });
    scene_->Close();
  }
  scene_.reset();
  scene_ = std::move(next);
  if (scene_) scene_->Activate();
  if (scene_) Notify([&](EngineObserver& o) { o.SceneLoaded(*scene_); });
}

void Engine::RequireOutsideStep(const char* call) const {
  if (stepping_) {
    AbortMisuse(std::string("Engine::") + call +
                " called inside Engine::Step would free the running scene; use LoadScene to switch scenes");
  }
}

Scene& Engine::NewScene(std::string name, int buildIndex) {
  RequireOutsideStep("NewScene");
  Replace(std::make_unique<Scene>(*this, std::move(name), buildIndex));
  return *scene_;
}

void Engine::OpenScene(int buildIndex) {
  RequireOutsideStep("OpenScene");
  // The argument is built before Replace is entered, so a scene that fails to open throws with the
  // running one untouched.
  Replace(LoadBuildScene(*this, buildIndex));
}

void Engine::OpenSceneFile(const std::filesystem::path& file, int buildIndex) {
  RequireOutsideStep("OpenSceneFile");
  Replace(LoadSceneFile(*this, file, buildIndex));
}

void Engine::OpenSceneText(const std::string& json, const std::string& label, int buildIndex) {
  RequireOutsideStep("OpenSceneText");
  Replace(LoadSceneJson(*this, json, label, buildIndex));
}

void Engine::LoadScene(int buildIndex) {
  if (!HasBuildIndex(buildIndex))
    throw SceneError(assets_.buildFile().string(), "",
                     "no scene with build index " + std::to_string(buildIndex));
  // Read now, so a scene that does not open (a pack rewritten since the start) fails the call that asked
  // for it, before its caller stores anything for it, rather than the end of the frame.
  requested_ = LoadBuildScene(*this, buildIndex);
}

std::shared_ptr<const SceneLoad> Engine::LoadSceneAsync(int buildIndex) {
  // Read before load_ changes, so a throw leaves an earlier load as it was.
  pending_ = LoadBuildScene(*this, buildIndex);
  load_ = std::make_shared<SceneLoad>();
  load_->buildIndex = buildIndex;
  load_->progress = 0.9f;
  return load_;
}

bool Engine::HasBuildIndex(int buildIndex) const {
  return buildIndex >= 0 && buildIndex < sceneCount();
}

int Engine::sceneCount() const {
  return assets_.sceneCount();
}

}  // namespace finlines
