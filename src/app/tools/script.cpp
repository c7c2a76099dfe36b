/*
 * Turns a JSON script into timed input steps and plays them back as pointer, touch and button
 * input. The text passes a fault check, the JSON parser and Reader; faults found there are thrown
 * as ScriptError, and the steps come out sorted by time. ScriptPlayer::Poll first carries on the
 * tap or drag in progress and then performs the steps that have come due. Objects and world points
 * are looked up when a step plays, so a target that cannot be found is logged with the step's JSON
 * path and the step is skipped.
 */
#include "app/tools/script.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/game_data_file.h"
#include "platform/json_limits.h"
#include "platform/ui.h"

namespace finlines {
namespace {

using Json = nlohmann::json;

// The order must match ScriptAction: ReadStep casts a position in this list to the enum, and
// ScriptLog goes back from the enum to the name.
const char* const kActionNames[] = {"press", "move", "release", "tap", "drag", "click", "touch"};
// The order must match TouchPhase, as ReadTouch casts the position to it.
const char* const kPhaseNames[] = {"began", "moved", "stationary", "ended", "cancelled"};

std::string KindOf(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "a list";
  return "an object";
}

// Reads one script document; every fault names the JSON path it was found at.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  Script Read(const Json& root) {
    Script script;
    script.file = file_;
    Expect(root.is_object(), "", "expected an object {\"steps\": [...]}, got " + KindOf(root));
    for (const auto& [key, value] : root.items()) {
      // Unknown keys are refused here and further down, so a misspelled one is reported instead of
      // being silently ignored.
      if (key != "steps") Fail("/" + NameExcerpt(key), "unknown key (a script has only \"steps\")");
    }
    Expect(root.contains("steps"), "", "missing \"steps\"");
    const Json& steps = root["steps"];
    Expect(steps.is_array(), "/steps", "expected a list of steps, got " + KindOf(steps));
    for (size_t i = 0; i < steps.size(); ++i)
      script.steps.push_back(ReadStep(steps[i], fmt::format("/steps/{}", i)));
    // Poll stops at the first step that is not due, so the list must be in time order. The stable
    // sort keeps steps with equal times in file order. Each path was set before sorting and still
    // names the step's place in the file.
    std::stable_sort(script.steps.begin(), script.steps.end(),
                     [](const ScriptStep& a, const ScriptStep& b) { return a.at < b.at; });
    return script;
  }

 private:
  // Does not return, which the callers rely on: they go on to use a value without testing it
  // again.
  [[noreturn]] void Fail(const std::string& path, const std::string& reason) const {
    throw ScriptError(file_, path, reason);
  }
  // The arguments are built on each call, also when the check passes, so a reason may only use
  // values that can be read in either case.
  void Expect(bool ok, const std::string& path, const std::string& reason) const {
    if (!ok) Fail(path, reason);
  }

  // Accepts "at" and exactly one action. The loop looks at all keys before the action is read, so
  // an unknown key or a second action is reported ahead of faults inside the action.
  ScriptStep ReadStep(const Json& json, const std::string& path) {
    Expect(json.is_object(), path, "expected a step {\"at\": SECONDS, ACTION: ...}, got " + KindOf(json));
    ScriptStep step;
    step.jsonPath = path;
    Expect(json.contains("at"), path, "missing \"at\" (the step's time in seconds)");
    step.at = ReadNumber(json["at"], path + "/at", "a time in seconds, 0 or more");
    std::string action;
    for (const auto& [key, value] : json.items()) {
      if (key == "at") continue;
      // The key is a std::string, so the search compares text and not pointers.
      const char* const* known = std::find(std::begin(kActionNames), std::end(kActionNames), key);
      if (known == std::end(kActionNames))
        Fail(path + "/" + NameExcerpt(key),
             "unknown action (expected press, move, release, tap, drag, click or touch)");
      if (!action.empty())
        Fail(path, fmt::format("a step has one action, this one has \"{}\" and \"{}\"", action, key));
      action = key;
    }
    Expect(!action.empty(), path, "missing the action (press, move, release, tap, drag, click or touch)");
    // "tap" stands at index 3 of the list and so becomes the enum value 3.
    step.action = static_cast<ScriptAction>(
        std::find(std::begin(kActionNames), std::end(kActionNames), action) - std::begin(kActionNames));
    ReadAction(step, json[action], path + "/" + action);
    return step;
  }

  void ReadAction(ScriptStep& step, const Json& json, const std::string& path) {
    switch (step.action) {
      case ScriptAction::Press:
      case ScriptAction::Move:
        ExpectKeys(json, path, {"world", "screen"});
        step.point = ReadPoint(json, path);
        break;
      case ScriptAction::Release:
        // Release takes no settings, so an object with keys in it is refused like any other value.
        Expect(json.is_object() && json.empty(), path, "expected {}, got " + KindOf(json));
        break;
      case ScriptAction::Tap:
        ExpectKeys(json, path, {"tag", "index"});
        ReadTagged(step, json, path);
        break;
      case ScriptAction::Drag:
        ExpectKeys(json, path, {"tag", "index", "to", "seconds"});
        ReadTagged(step, json, path);
        ReadDragEnd(step, json, path);
        break;
      case ScriptAction::Click:
        Expect(json.is_string() && !json.get<std::string>().empty(), path,
               "expected the button object's name, got " + KindOf(json));
        step.button = json.get<std::string>();
        break;
      case ScriptAction::Touch:
        ExpectKeys(json, path, {"phase", "world", "screen", "id"});
        ReadTouch(step, json, path);
        break;
    }
  }

  // Makes sure the value is an object, which the later key lookups need, and that it has no
  // foreign keys. Required keys that are absent are left to the method that reads them.
  void ExpectKeys(const Json& json, const std::string& path, std::initializer_list<const char*> allowed) {
    Expect(json.is_object(), path, "expected an object, got " + KindOf(json));
    for (const auto& item : json.items()) {
      const std::string& key = item.key();  // a plain name: clang 14 cannot capture structured bindings
      bool known = std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; });
      if (!known) Fail(path + "/" + NameExcerpt(key), "unknown key");
    }
  }

  ScriptPoint ReadPoint(const Json& json, const std::string& path) {
    bool world = json.contains("world"), screen = json.contains("screen");
    // The flags differ only when exactly one key is present, so both together are refused just
    // like neither.
    Expect(world != screen, path, "expected exactly one of \"world\": [x, y, z] or \"screen\": [x, y]");
    ScriptPoint point;
    point.world = world;
    if (world)
      point.value = ReadVector(json["world"], path + "/world", 3);
    else
      point.value = ReadVector(json["screen"], path + "/screen", 2);
    return point;
  }

  void ReadTagged(ScriptStep& step, const Json& json, const std::string& path) {
    // Presence is checked before the type, because operator[] on a const Json must not be given a
    // key that is not there.
    Expect(json.contains("tag"), path, "missing \"tag\"");
    Expect(json["tag"].is_string(), path + "/tag", "expected a tag name, got " + KindOf(json["tag"]));
    step.tag = json["tag"].get<std::string>();
    if (json.contains("index")) step.index = ReadIndex(json["index"], path + "/index");
  }

  // Fills either toObject or toWorld. StartDrag tells them apart by whether toObject is empty, so
  // a lone "@" must be refused here.
  void ReadDragEnd(ScriptStep& step, const Json& json, const std::string& path) {
    Expect(json.contains("to"), path, "missing \"to\" (\"@ObjectName\" or [x, y, z])");
    const Json& to = json["to"];
    if (to.is_string()) {
      std::string name = to.get<std::string>();
      if (name.size() <= 1 || name[0] != '@')
        Fail(path + "/to", "expected \"@ObjectName\", got " + QuotedExcerpt(name));
      // Drops the marker: "@DropPoint" is stored as "DropPoint".
      step.toObject = name.substr(1);
    } else {
      step.toWorld = ReadVector(to, path + "/to", 3);
    }
    Expect(json.contains("seconds"), path, "missing \"seconds\" (how long the drag takes)");
    step.seconds = ReadNumber(json["seconds"], path + "/seconds", "a duration in seconds, 0 or more");
  }

  void ReadTouch(ScriptStep& step, const Json& json, const std::string& path) {
    Expect(json.contains("phase"), path, "missing \"phase\" (began, moved, stationary, ended or cancelled)");
    const Json& phase = json["phase"];
    // Starts out as not found, so a phase that is not a string ends in the same message as an
    // unknown name.
    const char* const* found = std::end(kPhaseNames);
    if (phase.is_string())
      found = std::find(std::begin(kPhaseNames), std::end(kPhaseNames), phase.get<std::string>());
    if (found == std::end(kPhaseNames))
      Fail(path + "/phase",
           "expected began, moved, stationary, ended or cancelled, got " + JsonExcerpt(phase));
    step.phase = static_cast<TouchPhase>(found - std::begin(kPhaseNames));
    step.point = ReadPoint(json, path);
    if (json.contains("id")) step.touchId = ReadIndex(json["id"], path + "/id");
  }

  double ReadNumber(const Json& json, const std::string& path, const char* expected) {
    // The type is tested first, since get<double> on a string would throw the library's own
    // exception instead of a ScriptError. Infinite and negative values are refused as well.
    if (!json.is_number() || !std::isfinite(json.get<double>()) || json.get<double>() < 0.0)
      Fail(path, fmt::format("expected {}, got {}", expected, JsonExcerpt(json)));
    return json.get<double>();
  }

  int ReadIndex(const Json& json, const std::string& path) {
    // 2 passes but 2.0 does not, because the parser stores it as a floating-point number. The
    // upper bound keeps the cast to int below from changing the value.
    if (!json.is_number_integer() || json.get<int64_t>() < 0 || json.get<int64_t>() > INT32_MAX)
      Fail(path, "expected a whole number, 0 or more, got " + JsonExcerpt(json));
    return static_cast<int>(json.get<int64_t>());
  }

  Vec3 ReadVector(const Json& json, const std::string& path, size_t count) {
    const char* shape = count == 3 ? "[x, y, z]" : "[x, y]";
    bool ok = json.is_array() && json.size() == count &&
              std::all_of(json.begin(), json.end(), [](const Json& n) { return n.is_number(); });
    if (!ok) Fail(path, fmt::format("expected {} (numbers), got {}", shape, JsonExcerpt(json)));
    // A two-number screen point leaves z at 0.
    Vec3 v{0.0f};
    for (size_t i = 0; i < count; ++i) v[static_cast<int>(i)] = json[i].get<float>();
    return v;
  }

  std::string file_;
};

// A script is a few KB; one of a megabyte is already far beyond a hand-made one.
constexpr std::uintmax_t kMaxScriptBytes = 1u << 20;

std::string ReadWholeFile(const std::filesystem::path& file) {
  try {
    return ReadBoundedFile(file, kMaxScriptBytes);
  } catch (const FileReadError& e) {
    // The empty JSON path says that the fault concerns the file as a whole. Callers then have one
    // exception type to handle for reading and parsing.
    throw ScriptError(e.file(), "", e.reason());
  }
}

}  // namespace

Script ParseScript(const std::string& text, const std::string& fileLabel) {
  // Runs on the raw text ahead of the parser, so Json::parse only gets text that passed this
  // check.
  if (std::optional<JsonTextFault> fault = FindJsonTextFault(text))
    throw ScriptError(
        fileLabel, "",
        fmt::format("not valid JSON at {}: {}", TextPosition(text, fault->byte), fault->reason));
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw ScriptError(fileLabel, "", fmt::format("not valid JSON at {}", TextPosition(text, e.byte)));
  } catch (const Json::out_of_range&) {
    // For a number beyond the range of a double, such as 1e999, the parser throws out_of_range.
    // That is not a parse_error and carries no byte position, so the message has none.
    throw ScriptError(fileLabel, "", "not valid JSON: a number is too large to read");
  }
  return Reader(fileLabel).Read(json);
}

Script ReadScriptFile(const std::filesystem::path& file) {
  return ParseScript(ReadWholeFile(file), file.string());
}

// --- playing ---

namespace {

void ScriptLog(Engine& engine, const ScriptStep& step, const std::string& what) {
  engine.log().Write(
      fmt::format("script: {} {}: {}", step.jsonPath, kActionNames[static_cast<int>(step.action)], what));
}

Camera* SceneCamera(Engine& engine) {
  return engine.hasScene() ? engine.scene().mainCamera() : nullptr;
}

// The screen position of a world point, or nothing (logged) when no camera sees it.
std::optional<Vec2> ToScreen(Engine& engine, const ScriptStep& step, Vec3 world) {
  Camera* camera = SceneCamera(engine);
  if (!camera) {
    ScriptLog(engine, step, "no main camera to place a world point");
    return std::nullopt;
  }
  Vec3 screen = camera->WorldToScreenPoint(world);
  // A point at or behind the camera plane has no usable screen position, so the step is dropped.
  if (screen.z <= 0.0f) {
    ScriptLog(engine, step,
              fmt::format("world point [{}, {}, {}] is behind the main camera", world.x, world.y, world.z));
    return std::nullopt;
  }
  return Vec2{screen.x, screen.y};
}

std::optional<Vec2> ToScreen(Engine& engine, const ScriptStep& step, const ScriptPoint& point) {
  // Screen points are used as they stand and need no camera or scene.
  if (!point.world) return Vec2{point.value.x, point.value.y};
  return ToScreen(engine, step, point.value);
}

// The N-th active object with the step's tag, in creation order.
SceneObject* TaggedObject(Engine& engine, const ScriptStep& step) {
  if (!engine.hasScene()) return nullptr;
  std::vector<ObjectRef> tagged = engine.scene().FindActiveWithTag(step.tag);
  // The index counts from 0. ReadIndex refused negative ones, so the cast keeps its value.
  if (static_cast<size_t>(step.index) >= tagged.size()) {
    ScriptLog(engine, step,
              fmt::format("no active object tagged {} with index {} ({} active)", QuotedExcerpt(step.tag),
                          step.index, tagged.size()));
    return nullptr;
  }
  return tagged[static_cast<size_t>(step.index)].get();
}

SceneObject* NamedObject(Engine& engine, std::string_view name) {
  if (!engine.hasScene()) return nullptr;
  Scene& scene = engine.scene();
  // A slash in the name selects the lookup by path; a plain name is searched by name alone.
  if (name.find('/') != std::string_view::npos) return scene.FindByPath(name);
  return scene.FindByName(name);
}

}  // namespace

ScriptPlayer::ScriptPlayer(Script script) : script_(std::move(script)) {}

bool ScriptPlayer::finished() const {
  // Having taken the last step is not enough: a tap still owes its release in the next frame, and
  // a drag its remaining frames.
  return next_ >= script_.steps.size() && !tapUpPending_ && !drag_;
}

// Gestures go first, so that a tap pressed in one call is released in the next. In the other
// order, press and release would fall into the same frame.
void ScriptPlayer::Poll(InputState& state, Engine& engine) {
  BeginInputFrame(state);
  state.touches.clear();
  ContinueGestures(state, engine);
  // A loop, so that steps with the same time, or several that came due during one long frame, all
  // play now in their order.
  while (next_ < script_.steps.size() && engine.clock().Reached(script_.steps[next_].at)) {
    Act(script_.steps[next_++], state, engine);
  }
}

void ScriptPlayer::ContinueGestures(InputState& state, Engine& engine) {
  if (tapUpPending_) {
    tapUpPending_ = false;
    Release(state);
  }
  if (!drag_) return;
  // The frame that reached the end only moved the pointer there. Releasing one frame later lets
  // the game see it held at the end point first. A drag of 0 seconds thus takes three frames:
  // press, move, release.
  if (drag_->arrived) {
    drag_.reset();
    Release(state);
    return;
  }
  double elapsed = engine.time() - drag_->start;
  // 0.5 s into a 2 s drag gives 0.25. Zero seconds goes straight to 1 and avoids the division.
  float fraction = drag_->seconds > 0.0 ? static_cast<float>(std::min(1.0, elapsed / drag_->seconds)) : 1.0f;
  // Treats a frame that rounding left just short of the end as the end, instead of spending one
  // more frame on the drag.
  if (elapsed + kTimeEpsilon >= drag_->seconds) fraction = 1.0f;
  state.pointer.position = drag_->from + (drag_->to - drag_->from) * fraction;
  drag_->arrived = fraction >= 1.0f;
}

void ScriptPlayer::Act(const ScriptStep& step, InputState& state, Engine& engine) {
  switch (step.action) {
    case ScriptAction::Press:
      // When no position can be found, ToScreen has logged the reason and the pointer stays as it
      // was.
      if (std::optional<Vec2> at = ToScreen(engine, step, step.point)) Press(state, *at);
      break;
    case ScriptAction::Move:
      if (std::optional<Vec2> at = ToScreen(engine, step, step.point)) state.pointer.position = *at;
      break;
    case ScriptAction::Release:
      Release(state);
      break;
    case ScriptAction::Tap:
      StartTap(step, state, engine);
      break;
    case ScriptAction::Drag:
      StartDrag(step, state, engine);
      break;
    case ScriptAction::Click:
      Click(step, state, engine);
      break;
    case ScriptAction::Touch:
      AddTouch(step, state, engine);
      break;
  }
}

void ScriptPlayer::Press(InputState& state, Vec2 at) {
  state.pointer.position = at;
  state.pointer.wentDown = true;
  state.pointer.held = true;
}

void ScriptPlayer::Release(InputState& state) {
  // A release without a press does nothing, so a release step that ends a drag early does not lead
  // to a second wentUp when the drag finishes.
  if (!state.pointer.held) return;
  state.pointer.held = false;
  state.pointer.wentUp = true;
}

// Aims at where the object is in this frame. The press happens now, and the flag makes the next
// Poll release it.
void ScriptPlayer::StartTap(const ScriptStep& step, InputState& state, Engine& engine) {
  SceneObject* object = TaggedObject(engine, step);
  if (!object) return;
  std::optional<Vec2> at = ToScreen(engine, step, object->transform().position());
  if (!at) return;
  Press(state, *at);
  tapUpPending_ = true;
}

// Both ends are turned into screen points here and stay fixed, so neither a moving target nor a
// moving camera bends the drag afterwards. A drag still in progress is replaced.
void ScriptPlayer::StartDrag(const ScriptStep& step, InputState& state, Engine& engine) {
  SceneObject* object = TaggedObject(engine, step);
  if (!object) return;
  Vec3 end = step.toWorld;
  if (!step.toObject.empty()) {
    SceneObject* target = NamedObject(engine, step.toObject);
    if (!target) {
      ScriptLog(engine, step, fmt::format("no object named {} to drag to", QuotedExcerpt(step.toObject)));
      return;
    }
    end = target->transform().position();
  }
  std::optional<Vec2> from = ToScreen(engine, step, object->transform().position());
  // The end is converted only if the start was found, so a drag without a usable start logs one
  // reason, not two.
  std::optional<Vec2> to = from ? ToScreen(engine, step, end) : std::nullopt;
  if (!from || !to) return;
  // The press waits until both ends are known; otherwise a drag that cannot be carried out would
  // leave the pointer held down.
  Press(state, *from);
  drag_ = Drag{*from, *to, engine.time(), step.seconds, false};
}

void ScriptPlayer::Click(const ScriptStep& step, InputState& state, Engine& engine) {
  // Clicks go by object name, as Scene::ClickButton finds them.
  bool exists = false;
  if (engine.hasScene()) {
    for (const auto& object : engine.scene().objects()) {
      // Both must hold for the same object: a matching name without a Button does not count.
      exists = exists || (object->name == step.button && object->GetComponent<Button>());
    }
  }
  if (!exists) {
    ScriptLog(engine, step, fmt::format("no button named {}", QuotedExcerpt(step.button)));
    return;
  }
  state.buttonClicks.push_back(step.button);
}

// Reports the touch for this frame only, as Poll empties the list each time. A finger that should
// be reported over several frames needs a step for each. The pointer is not moved.
void ScriptPlayer::AddTouch(const ScriptStep& step, InputState& state, Engine& engine) {
  std::optional<Vec2> at = ToScreen(engine, step, step.point);
  if (!at) return;
  state.touches.push_back(Touch{step.touchId, step.phase, *at});
}

}  // namespace finlines
