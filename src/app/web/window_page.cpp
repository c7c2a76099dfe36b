#include "app/web/window_page.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace finlines {
namespace {

using Json = nlohmann::json;

Engine* pageEngine = nullptr;
std::function<double()> stepMean;

Json Point(Vec2 p) {
  return Json::array({p.x, p.y});
}

// Where a world point shows, in the page's CSS pixels (the window's logical pixels); null when it is
// behind the camera.
Json ScreenPoint(const Scene& scene, const SceneObject& object) {
  const Camera* camera = scene.mainCamera();
  if (!camera) return nullptr;
  Vec3 p = camera->WorldToScreenPoint(object.transform().position());
  if (p.z <= 0.0f) return nullptr;
  return Point(Vec2(p.x, p.y));
}

Json Fish(const Scene& scene) {
  Json fish = Json::array();
  for (const auto& object : scene.objects()) {
    if (object->tag() != "fish" || !object->activeInHierarchy()) continue;
    const MergeScripts* merge = object->GetComponent<MergeScripts>();
    const CharacterController* actor = object->GetComponent<CharacterController>();
    fish.push_back({{"level", merge ? merge->fishLevel : 0},
                    {"onRoute", actor && actor->isfollowPath},
                    {"screen", ScreenPoint(scene, *object)}});
  }
  return fish;
}

Json Buttons(const Scene& scene, Vec2 screen) {
  Json buttons = Json::object();
  for (const auto& object : scene.objects()) {
    const Button* button = object->GetComponent<Button>();
    const UiRect* rect = object->GetComponent<UiRect>();
    if (!button || !rect || !object->activeInHierarchy()) continue;
    UiRect::Rect r = rect->ScreenRect(screen);
    buttons[object->name] = {{"centre", Point((r.min + r.max) * 0.5f)},
                             {"interactable", button->interactable}};
  }
  return buttons;
}

Json State(Engine& engine) {
  Json state = {{"screen", Point(engine.screenSize)},
                {"time", engine.time()},
                {"stepMeanMs", stepMean ? stepMean() : 0.0}};
  if (!engine.hasScene()) return state;
  Scene& scene = engine.scene();
  state["scene"] = scene.buildIndex();
  const GameManager* level = scene.FindFirst<GameManager>();
  state["money"] = level ? Json(level->Money) : Json(nullptr);
  state["fish"] = Fish(scene);
  const SceneObject* drop = scene.FindByName("DropPoint");
  state["dropPoint"] = drop ? ScreenPoint(scene, *drop) : Json(nullptr);
  state["buttons"] = Buttons(scene, engine.screenSize);
  return state;
}

// The page's side of the hooks lives in web/page.js.
EM_JS(void, PageFrameDoneJs, (), {
  if (Module.finlinesFrameDone) Module.finlinesFrameDone();
});
EM_JS(int, PageResumedJs, (), {
  const resumed = Module.finlinesResumed ? 1 : 0;
  Module.finlinesResumed = false;
  return resumed;
});

}  // namespace

void SetPageEngine(Engine* engine, std::function<double()> stepMeanMs) {
  pageEngine = engine;
  stepMean = std::move(stepMeanMs);
}

void PageFrameDone() {
  PageFrameDoneJs();
}

bool PageResumed() {
  return PageResumedJs() != 0;
}

}  // namespace finlines

// The page is going away (a reload, a closed tab, another address): nothing of it runs again, so the
// scene ends now and its saves still waiting (the census after a purchase, a merge or a bite) are written,
// as when the desktop window closes. The page syncs them to IndexedDB right after.
extern "C" EMSCRIPTEN_KEEPALIVE void finlines_page_leave() {
  if (finlines::pageEngine && finlines::pageEngine->hasScene()) finlines::pageEngine->Shutdown();
}

// The page's state query: a JSON text the page parses. Valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* finlines_page_state() {
  static std::string text;
  text = finlines::pageEngine ? finlines::State(*finlines::pageEngine).dump() : std::string("null");
  return text.c_str();
}
#endif
