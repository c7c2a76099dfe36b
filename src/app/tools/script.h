#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/json_file_error.h"
#include "platform/math.h"

namespace finlines {

// A fault in an input script.
class ScriptError : public JsonFileError {
 public:
  using JsonFileError::JsonFileError;
};

// A place on the screen: given directly in screen pixels, or as a world point seen by the main camera.
struct ScriptPoint {
  bool world = false;
  Vec3 value{0.0f};  // screen: x, y (z unused); world: x, y, z
};

enum class ScriptAction { Press, Move, Release, Tap, Drag, Click, Touch };

struct ScriptStep {
  double at = 0.0;  // simulated seconds from the start
  ScriptAction action = ScriptAction::Release;
  std::string jsonPath;  // "/steps/3", for the log

  ScriptPoint point;  // press, move, touch
  std::string tag;    // tap, drag
  int index = 0;      // tap, drag
  // drag: the end, an object by name ("@Name", or "@Parent/Child") or a world point
  std::string toObject;
  Vec3 toWorld{0.0f};
  double seconds = 0.0;  // drag
  std::string button;    // click
  TouchPhase phase = TouchPhase::Began;
  int touchId = 0;
};

struct Script {
  std::string file;
  std::vector<ScriptStep> steps;  // in time order (steps of one time keep their file order)
};

// Both throw ScriptError.
Script ReadScriptFile(const std::filesystem::path& file);
Script ParseScript(const std::string& text, const std::string& fileLabel);

// Plays a script as the engine's input. Each step acts in the first frame whose clock has reached its
// time; a tap releases in the next frame, a drag moves every frame and releases in the frame after it
// arrives. Touches last one frame. A step that names nothing that exists is logged ("script: ...") and
// skipped.
class ScriptPlayer final : public InputSource {
 public:
  explicit ScriptPlayer(Script script);
  void Poll(InputState& state, Engine& engine) override;
  // Every step has acted and no gesture is still going.
  bool finished() const;

 private:
  struct Drag {
    Vec2 from{0.0f}, to{0.0f};
    double start = 0.0;
    double seconds = 0.0;
    bool arrived = false;
  };

  void ContinueGestures(InputState& state, Engine& engine);
  void Act(const ScriptStep& step, InputState& state, Engine& engine);
  void Press(InputState& state, Vec2 at);
  void Release(InputState& state);
  void StartTap(const ScriptStep& step, InputState& state, Engine& engine);
  void StartDrag(const ScriptStep& step, InputState& state, Engine& engine);
  void Click(const ScriptStep& step, InputState& state, Engine& engine);
  void AddTouch(const ScriptStep& step, InputState& state, Engine& engine);

  Script script_;
  size_t next_ = 0;
  bool tapUpPending_ = false;
  std::optional<Drag> drag_;
};

}  // namespace finlines
