#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/easing.h"
#include "platform/frame_clock.h"
#include "platform/path_curve.h"
#include "platform/scene_object.h"

namespace finlines {

class TweenSystem;

// Returned by every tween; lets the caller set the easing and the one completion callback. Use it while
// the tween's scene runs; once the tween has ended its calls do nothing.
class TweenHandle {
 public:
  TweenHandle() = default;
  TweenHandle(TweenSystem& system, uint32_t id, uint32_t generation)
      : system_(&system), id_(id), generation_(generation) {}
  // Setting a second callback replaces the first.
  TweenHandle& OnComplete(std::function<void()> callback);
  TweenHandle& SetEase(Ease ease);
  bool active() const;
  void Kill();

 private:
  TweenSystem* system_ = nullptr;
  uint32_t id_ = 0;
  uint32_t generation_ = 0;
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

  // Every tween in the order they were made, tweens made by a completion callback included.
  void Advance();
  size_t activeCount() const { return tweens_.size(); }

 private:
  friend class TweenHandle;
  enum class Kind : uint8_t { Move, Scale, Jump, LookAt, Path };
  // What every frame reads, in one cache line: a pass over thousands of tweens walks memory in order.
  struct Tween {
    Kind kind;
    bool finished = false;
    Ease ease = Ease::OutQuad;
    float duration;
    Handle<SceneObject> target;
    SceneObject* object;  // the target's address, used only while `target` is alive
    double start;
    double end;  // start + duration; before every clock when the duration is not positive
    Vec3 from{0.0f}, to{0.0f};
  };
  // What only some kinds or the end read, by the tween's id, so that dropping ended tweens moves none of
  // it. Each kind sets what it reads when it is made; what a tween of another kind left is never read.
  struct Extra {
    Quat fromRotation = kIdentity, toRotation = kIdentity;
    float height = 0.0f;
    int jumps = 1;
    float lookAhead = -1.0f;
    std::unique_ptr<PathCurve> path;
  };
  // Where a handle's tween is in `tweens_`; the generation changes when the tween is gone.
  struct Slot {
    uint32_t index;
    uint32_t generation;
  };

  Tween& Add(Kind kind, SceneObject& target, float duration);
  uint32_t IdOf(const Tween& tween) const { return ids_[static_cast<size_t>(&tween - tweens_.data())]; }
  Extra& ExtraOf(const Tween& tween) { return extras_[IdOf(tween)]; }
  const Extra& ExtraOf(const Tween& tween) const { return extras_[IdOf(tween)]; }
  TweenHandle HandleOf(const Tween& tween) {
    const uint32_t id = IdOf(tween);
    return {*this, id, slots_[id].generation};
  }
  Tween* Find(uint32_t id, uint32_t generation);
  void End(Tween& s) {
    s.finished = true;
    ++ended_;
  }
  void Apply(const Tween& s, SceneObject& object, float p) const;
  void ApplyOther(const Tween& s, Transform& t, float p) const;
  // Applies the end value and calls back; out of line, so the pass keeps its registers for the rest.
  void Finish(size_t index);
  void Complete(size_t index);
  // Drops ended tweens, keeping the order of the rest; their ids are free again.
  void Compact();
  void Release(uint32_t id);

  const FrameClock& clock_;
  std::vector<Tween> tweens_;  // in the order they were made; kept allocated from frame to frame
  std::vector<uint32_t> ids_;  // by the index of their tween
  std::vector<Extra> extras_;  // by id
  // By id, apart: most tweens that end read only this of what is not in their record.
  std::vector<std::function<void()>> callbacks_;
  std::vector<Slot> slots_;  // by id
  // Taken from the back; the ids of tweens that ended together come out in the order they were made,
  // so tweens made together again (from their callbacks) read their fields in order.
  std::vector<uint32_t> freeIds_;
  size_t ended_ = 0;  // ended tweens not yet dropped
};

}  // namespace finlines
