#include "app/web/window_page.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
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
std::function<PageLoopFacts()> loopFacts;
bool glContextKnownLost = false;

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
    UiRect::Rect r = rect->ScreenRect(screen, scene.engine().safeInsets);
    buttons[object->name] = {{"centre", Point((r.min + r.max) * 0.5f)},
                             {"rect", Json::array({r.min.x, r.min.y, r.max.x, r.max.y})},
                             {"interactable", button->interactable}};
  }
  return buttons;
}

Json State(Engine& engine) {
  const PageLoopFacts facts = loopFacts ? loopFacts() : PageLoopFacts{};
  Json state = {{"screen", Point(engine.screenSize)},
                {"time", engine.time()},
                {"stepMeanMs", facts.stepMeanMs},
                {"drawing", facts.drawing},
                {"glRebuilds", facts.glRebuilds},
                {"renderScale", facts.renderScale},
                {"safeInsets", Json::array({engine.safeInsets.top, engine.safeInsets.right,
                                            engine.safeInsets.bottom, engine.safeInsets.left})}};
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
EM_JS(void, PageSafeInsetsJs, (float* out), {
  const insets = Module.finlinesSafeInsets ? Module.finlinesSafeInsets() : [ 0, 0, 0, 0 ];
  for (let i = 0; i < 4; ++i) HEAPF32[(out >> 2) + i] = insets[i];
});
EM_JS(int, PageAsksToTurnUprightJs, (),
      { return Module.finlinesAsksToTurnUpright && Module.finlinesAsksToTurnUpright() ? 1 : 0; });
EM_JS(int, PageResumedJs, (), {
  const resumed = Module.finlinesResumed ? 1 : 0;
  Module.finlinesResumed = false;
  return resumed;
});

}  // namespace

void SetPageEngine(Engine* engine, std::function<PageLoopFacts()> facts) {
  pageEngine = engine;
  loopFacts = std::move(facts);
}

void PageFrameDone() {
  PageFrameDoneJs();
}

bool PageResumed() {
  return PageResumedJs() != 0;
}

glm::ivec2 FitPageCanvas() {
  double cssWidth = 0.0, cssHeight = 0.0;
  emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
  const double ratio = emscripten_get_device_pixel_ratio();
  double width = cssWidth * ratio, height = cssHeight * ratio;
  if (width * height > kMostCanvasPixels) {
    const double fit = std::sqrt(kMostCanvasPixels / (width * height));
    width *= fit;
    height *= fit;
  }
  const glm::ivec2 wanted{std::max(1L, std::lround(width)), std::max(1L, std::lround(height))};
  int now[2] = {0, 0};
  emscripten_get_canvas_element_size("#canvas", &now[0], &now[1]);
  if (now[0] != wanted.x || now[1] != wanted.y)
    emscripten_set_canvas_element_size("#canvas", wanted.x, wanted.y);
  return wanted;
}

ScreenInsets PageSafeInsets() {
  float insets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  PageSafeInsetsJs(insets);
  return {insets[0], insets[1], insets[2], insets[3]};
}

bool PageAsksToTurnUpright() {
  return PageAsksToTurnUprightJs() != 0;
}

bool PageGlContextLost() {
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
  return context && emscripten_is_webgl_context_lost(context);
}

bool PageGlContextKnownLost() {
  return glContextKnownLost;
}

}  // namespace finlines

// The page is going away (a reload, a closed tab, another address): nothing of it runs again, so the
// scene ends now and its saves still waiting (the census after a purchase, a merge or a bite) are written,
// as when the desktop window closes. The page syncs them to IndexedDB right after.
extern "C" EMSCRIPTEN_KEEPALIVE void finlines_page_leave() {
  if (finlines::pageEngine && finlines::pageEngine->hasScene()) finlines::pageEngine->Shutdown();
}

// The canvas's context was lost (1) or given back (0): page.js tells it from the canvas's events.
extern "C" EMSCRIPTEN_KEEPALIVE void finlines_page_gl_lost(int lost) {
  finlines::glContextKnownLost = lost != 0;
}

// The game's steps so far and the milliseconds they took, without building the whole state: cheap
// enough to read after every frame, so a frame's work can be told apart from its steps'.
extern "C" EMSCRIPTEN_KEEPALIVE double finlines_page_steps() {
  return finlines::loopFacts ? static_cast<double>(finlines::loopFacts().steps) : 0.0;
}
extern "C" EMSCRIPTEN_KEEPALIVE double finlines_page_stepping_ms() {
  return finlines::loopFacts ? finlines::loopFacts().steppingMs : 0.0;
}

// The page's state query: a JSON text the page parses. Valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* finlines_page_state() {
  static std::string text;
  text = finlines::pageEngine ? finlines::State(*finlines::pageEngine).dump() : std::string("null");
  return text.c_str();
}
#endif
