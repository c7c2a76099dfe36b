/*
 * Turns a running engine into lines of text and holds the pause and single-step state that a game
 * loop asks about before stepping. Press only changes that state; MayStep reads it and uses up
 * queued steps. Lines reads the engine afresh on each call, picks an object through
 * ObjectUnderPointer and has DescribeObject flatten that object's JSON record. SceneLoaded sets
 * the start time and zeroes the counts from which Lines reports the scene's age and turnover.
 */
#include "app/window/debug_panel.h"

#include <fmt/format.h>

#include "app/tools/state_dump.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace finlines {
namespace {

constexpr size_t kMaxValueChars = 60;  // a long list would push the rest off the screen

// Invalid UTF-8 is replaced, since a strict dump would throw. A text of 61 bytes becomes its first
// 57 plus three dots, so 60 in all.
std::string Short(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kMaxValueChars) text = text.substr(0, kMaxValueChars - 3) + "...";
  return text;
}

SceneObject* UiUnder(Scene& scene, Vec2 pointer, Vec2 screen, const ScreenInsets& safe) {
  SceneObject* found = nullptr;
  int order = 0;
  for (const auto& object : scene.objects()) {
    const UiRect* rect = object->GetComponent<UiRect>();
    if (!rect || !object->activeInHierarchy() || !rect->ScreenRect(screen, safe).Contains(pointer)) continue;
    // With equal orders the later object in the scene's list wins; the test on found lets a first
    // match with a negative order in.
    if (!found || rect->order >= order) {
      found = object.get();
      order = rect->order;
    }
  }
  return found;
}

SceneObject* NearestDrawn(Scene& scene, const Camera& camera, Vec2 pointer, float radius) {
  SceneObject* nearest = nullptr;
  // Distances stay squared: a radius of 40 starts at 1600, an origin 30 across and 20 down scores
  // 1300, and a later one must then score 1300 or less.
  float best = radius * radius;
  for (const auto& object : scene.objects()) {
    if (!object->activeInHierarchy() || object->GetComponent<UiRect>()) continue;
    Vec3 p = camera.WorldToScreenPoint(object->transform().position());
    // A point behind the camera can still project to screen coordinates, so depth rules it out.
    if (p.z <= 0.0f) continue;
    Vec2 d = Vec2(p) - pointer;
    float distance = glm::dot(d, d);
    if (distance <= best) {
      best = distance;
      nearest = object.get();
    }
  }
  return nearest;
}

}  // namespace

void DebugPanel::Press(Key key) {
  switch (key) {
    case Key::Toggle:
      visible_ = !visible_;
      break;
    case Key::Pause:
      paused_ = !paused_;
      // Cleared on pausing and on resuming alike, so steps left unspent don't run in a later
      // pause.
      stepsOwed_ = 0;
      break;
    case Key::Step:
      if (paused_) ++stepsOwed_;
      break;
  }
}

void DebugPanel::SceneLoaded(const Scene& /*scene*/) {
  sceneLoadedAt_ = watched()->time();
  created_ = removed_ = 0;
}

bool DebugPanel::MayStep() {
  if (!paused_) return true;
  if (stepsOwed_ == 0) return false;
  --stepsOwed_;
  return true;
}

SceneObject* ObjectUnderPointer(Engine& engine, Vec2 pointer, float radius) {
  if (!engine.hasScene()) return nullptr;
  Scene& scene = engine.scene();
  if (SceneObject* ui = UiUnder(scene, pointer, engine.screenSize, engine.safeInsets)) return ui;
  const Camera* camera = scene.mainCamera();
  if (!camera) return nullptr;
  Ray ray = camera->ScreenPointToRay(pointer);
  if (auto hit = scene.physics().Raycast(ray.origin, ray.direction)) {
    // A hit whose handle gives no object falls through to the nearest origin.
    if (SceneObject* object = hit->object.get()) return object;
  }
  return NearestDrawn(scene, *camera, pointer, radius);
}

std::vector<std::string> DescribeObject(const SceneObject& object) {
  nlohmann::json record = DumpObject(object);
  std::vector<std::string> lines;
  lines.push_back(fmt::format("{}  [{}]{}", record["path"].get<std::string>(), object.tag(),
                              object.activeInHierarchy() ? "" : " (inactive)"));
  for (const char* key : {"position", "rotation", "scale"})
    lines.push_back(fmt::format("{} {}", key, Short(record[key])));
  for (const auto& component : record["components"]) {
    lines.push_back(fmt::format("{}{}", component["type"].get<std::string>(),
                                component["enabled"].get<bool>() ? "" : " (off)"));
    for (const auto& [name, value] : component["fields"].items())
      lines.push_back(fmt::format("  {} = {}", name, Short(value)));
  }
  return lines;
}

std::vector<std::string> DebugPanel::Lines(Engine& engine, Vec2 pointer, double frameMs) {
  std::vector<std::string> lines;
  std::string state = paused_ ? "  PAUSED (F2 resume, F3 one frame)" : "  (F2 pause)";
  lines.push_back(fmt::format("frame {:.1f} ms  t {:.2f} s{}", frameMs, engine.time(), state));
  if (!engine.hasScene()) return lines;
  Scene& scene = engine.scene();
  lines.push_back(fmt::format("objects {}  tasks {}  deferred {}  tweens {}", scene.objects().size(),
                              scene.tasks().activeCount(), scene.deferred().pendingCount(),
                              scene.tweens().activeCount()));
  // The counts belong to the watched engine alone, so a panel watching none, or another one,
  // leaves this line out.
  if (watched() == &engine) {
    lines.push_back(fmt::format("{} for {:.1f} s: {} made, {} gone", scene.name(),
                                engine.time() - sceneLoadedAt_, created_, removed_));
  }
  SceneObject* under = ObjectUnderPointer(engine, pointer);
  if (!under) {
    lines.push_back("nothing under the pointer");
    return lines;
  }
  for (std::string& line : DescribeObject(*under)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace finlines
