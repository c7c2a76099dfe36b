#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/easing.h"
#include "platform/frame_clock.h"
#include "platform/path_curve.h"
#include "platform/scene_object.h"

namespace finlines {

struct TweenState;

// Returned by every tween; lets the caller set the easing and the one completion callback.
class TweenHandle {
 public:
  TweenHandle() = default;
  explicit TweenHandle(std::weak_ptr<TweenState> state) : state_(std::move(state)) {}
  // Setting a second callback replaces the first.
  TweenHandle& OnComplete(std::function<void()> callback);
  TweenHandle& SetEase(Ease ease);
  bool active() const { return !state_.expired(); }
  void Kill();

 private:
  std::weak_ptr<TweenState> state_;
};

struct PathOptions {
  PathType type = PathType::Linear;
  int resolution = 10;
  // Face along the path, looking this fraction of its length ahead; negative: keep the orientation.
  float lookAhead = -1.0f;
};

// The tweens of one scene. Progress is measured on the game clock from the frame the tween was made
// in; start values are taken then. A tween whose object is removed stops without calling back.
class TweenSystem {
 public:
  explicit TweenSystem(const FrameClock& clock) : clock_(clock) {}

  TweenHandle Move(SceneObject& target, Vec3 to, float duration);
  TweenHandle Scale(SceneObject& target, float to, float duration);
  TweenHandle Jump(SceneObject& target, Vec3 to, float height, int jumps, float duration);
  // Turns the object's forward towards a point; a zero `up` means world up.
  TweenHandle LookAt(SceneObject& target, Vec3 point, float duration, Vec3 up = kWorldUp);
  // Moves from the object's current position through `points`.
  TweenHandle Path(SceneObject& target, const std::vector<Vec3>& points, float duration, PathOptions options);

  void Advance();
  size_t activeCount() const { return tweens_.size(); }

 private:
  TweenHandle Add(std::shared_ptr<TweenState> state);
  const FrameClock& clock_;
  std::vector<std::shared_ptr<TweenState>> tweens_;
};

}  // namespace finlines
