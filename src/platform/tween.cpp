/*
 * Animates scene objects over time. Each factory method captures the start values and clock time
 * in a shared state, and Add queues it and returns a handle for adjusting it. Advance turns
 * elapsed time into eased progress, Apply writes the result to the transform, and finished states
 * are dropped after the pass. Handle calls do nothing once the state is gone.
 */
#include "platform/tween.h"

#include <algorithm>
#include <cmath>

namespace finlines {

enum class TweenKind { Move, Scale, Jump, LookAt, Path };

struct TweenState {
  TweenKind kind;
  // A handle, as the object may go away first; Advance then ends the tween without calling
  // onComplete.
  Handle<SceneObject> target;
  double start;
  float duration;
  Ease ease = Ease::OutQuad;
  Vec3 from{0.0f}, to{0.0f};
  Quat fromRotation = kIdentity, toRotation = kIdentity;
  float height = 0.0f;
  int jumps = 1;
  std::shared_ptr<PathCurve> path;
  // Negative leaves the rotation alone; otherwise the share of the path to look ahead.
  float lookAhead = -1.0f;
  std::function<void()> onComplete;
  bool finished = false;
};

// Replaces an earlier callback instead of adding to it.
TweenHandle& TweenHandle::OnComplete(std::function<void()> callback) {
  if (auto s = state_.lock()) s->onComplete = std::move(callback);
  return *this;
}

TweenHandle& TweenHandle::SetEase(Ease ease) {
  if (auto s = state_.lock()) s->ease = ease;
  return *this;
}

// Only marks the tween: the object stays where it is, onComplete is not called, and Advance
// removes the state later.
void TweenHandle::Kill() {
  if (auto s = state_.lock()) s->finished = true;
}

namespace {

std::shared_ptr<TweenState> NewState(TweenKind kind, SceneObject& target, double start, float duration) {
  auto s = std::make_shared<TweenState>();
  s->kind = kind;
  s->target = &target;
  s->start = start;
  s->duration = duration;
  return s;
}

void Apply(TweenState& s, SceneObject& object, float p) {
  Transform& t = object.transform();
  switch (s.kind) {
    case TweenKind::Move:
      t.SetPosition(glm::mix(s.from, s.to, p));
      break;
    case TweenKind::Scale:
      t.localScale = glm::mix(s.from, s.to, p);
      break;
    case TweenKind::Jump: {
      Vec3 pos = glm::mix(s.from, s.to, p);
      float phase = p * float(s.jumps);
      // Position within the current hop. With 2 jumps, p 0.25 gives 0.5, where 4 * 0.5 * 0.5 = 1
      // lifts by the full height; p 0.5 gives 0, touching down between hops. From p 1 on there is
      // no lift.
      float within = p >= 1.0f ? 1.0f : phase - std::floor(phase);
      pos.y += s.height * 4.0f * within * (1.0f - within);
      t.SetPosition(pos);
      break;
    }
    case TweenKind::LookAt:
      t.SetRotation(glm::slerp(s.fromRotation, s.toRotation, p));
      break;
    case TweenKind::Path: {
      t.SetPosition(s.path->PointAt(p));
      if (s.lookAhead < 0.0f) break;
      // Near the end the point ahead is clamped: at p 0.95 with lookAhead 0.1 it is the path's
      // end. Once it meets the object, the curve's own direction is used, and if that is also near
      // zero the rotation stays.
      Vec3 ahead = s.path->PointAt(std::min(1.0f, p + s.lookAhead)) - t.position();
      if (glm::dot(ahead, ahead) < 1e-10f) ahead = s.path->DirectionAt(p);
      if (glm::dot(ahead, ahead) > 1e-10f) t.SetRotation(LookRotation(ahead));
      break;
    }
  }
}

}  // namespace

TweenHandle TweenSystem::Add(std::shared_ptr<TweenState> state) {
  TweenHandle handle(state);
  tweens_.push_back(std::move(state));
  return handle;
}

TweenHandle TweenSystem::Move(SceneObject& target, Vec3 to, float duration) {
  auto s = NewState(TweenKind::Move, target, clock_.time, duration);
  s->from = target.transform().position();
  s->to = to;
  return Add(std::move(s));
}

TweenHandle TweenSystem::Scale(SceneObject& target, float to, float duration) {
  auto s = NewState(TweenKind::Scale, target, clock_.time, duration);
  // Works on the local scale, whereas Move and Jump use world positions.
  s->from = target.transform().localScale;
  s->to = Vec3{to};
  return Add(std::move(s));
}

TweenHandle TweenSystem::Jump(SceneObject& target, Vec3 to, float height, int jumps, float duration) {
  auto s = NewState(TweenKind::Jump, target, clock_.time, duration);
  s->from = target.transform().position();
  s->to = to;
  s->height = height;
  s->jumps = std::max(1, jumps);
  return Add(std::move(s));
}

TweenHandle TweenSystem::LookAt(SceneObject& target, Vec3 point, float duration, Vec3 up) {
  auto s = NewState(TweenKind::LookAt, target, clock_.time, duration);
  s->fromRotation = target.transform().rotation();
  // A zero up vector falls back to kWorldUp. The goal rotation is fixed here, so moving the object
  // later does not re-aim it.
  bool noUp = glm::dot(up, up) < 1e-12f;
  s->toRotation = LookRotation(point - target.transform().position(), noUp ? kWorldUp : up);
  return Add(std::move(s));
}

TweenHandle TweenSystem::Path(SceneObject& target, const std::vector<Vec3>& points, float duration,
                              PathOptions options) {
  auto s = NewState(TweenKind::Path, target, clock_.time, duration);
  std::vector<Vec3> all;
  all.reserve(points.size() + 1);
  // The current position comes first, so the path starts at the object without a leap.
  all.push_back(target.transform().position());
  all.insert(all.end(), points.begin(), points.end());
  s->path = std::make_shared<PathCurve>(all, options.type, options.resolution);
  s->lookAhead = options.lookAhead;
  return Add(std::move(s));
}

void TweenSystem::Advance() {
  // The size is read again each turn, so a tween added by a callback is also applied in this pass,
  // with no time elapsed yet.
  for (size_t i = 0; i < tweens_.size(); ++i) {
    std::shared_ptr<TweenState> s = tweens_[i];  // a callback may add tweens and move the vector
    if (s->finished) continue;
    SceneObject* object = s->target.get();
    if (!object) {
      s->finished = true;
      continue;
    }
    // A zero or negative duration completes on the first Advance and never reaches the division.
    // With start 2, duration 0.5 and time 2.25, t is 0.5.
    bool done = s->duration <= 0.0f || clock_.Reached(s->start + s->duration);
    float t = done ? 1.0f : float((clock_.time - s->start) / s->duration);
    Apply(*s, *object, Evaluate(s->ease, t));
    if (!done) continue;
    s->finished = true;
    if (s->onComplete) {
      // Moved out first, so the callback can set a new onComplete on its own handle without
      // destroying the function being run.
      auto callback = std::move(s->onComplete);
      callback();
    }
  }
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const auto& s) { return s->finished; }),
                tweens_.end());
}

}  // namespace finlines
