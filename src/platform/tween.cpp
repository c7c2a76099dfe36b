#include "platform/tween.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace finlines {

TweenHandle& TweenHandle::OnComplete(std::function<void()> callback) {
  if (system_) {
    if (auto* s = system_->Find(id_, generation_)) s->onComplete = std::move(callback);
  }
  return *this;
}

TweenHandle& TweenHandle::SetEase(Ease ease) {
  if (system_) {
    if (auto* s = system_->Find(id_, generation_)) s->ease = ease;
  }
  return *this;
}

bool TweenHandle::active() const {
  return system_ && system_->Find(id_, generation_);
}

void TweenHandle::Kill() {
  if (system_) {
    if (auto* s = system_->Find(id_, generation_)) system_->End(*s);
  }
}

TweenSystem::Tween* TweenSystem::Find(uint32_t id, uint32_t generation) {
  if (id >= slots_.size() || slots_[id].generation != generation) return nullptr;
  Tween& s = tweens_[slots_[id].index];
  return s.finished ? nullptr : &s;
}

TweenSystem::Tween& TweenSystem::Add(Kind kind, SceneObject& target, float duration) {
  uint32_t id;
  if (!freeIds_.empty()) {
    id = freeIds_.back();
    freeIds_.pop_back();
  } else {
    id = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{0, 1});
  }
  slots_[id].index = static_cast<uint32_t>(tweens_.size());
  Tween& s = tweens_.emplace_back();
  s.kind = kind;
  s.id = id;
  s.target = &target;
  s.start = clock_.time;
  s.end = duration > 0.0f ? s.start + static_cast<double>(duration) : -INFINITY;
  s.duration = duration;
  return s;
}

// Inline for the most common kind, a pulse; the others cost a call.
inline void TweenSystem::Apply(const Tween& s, SceneObject& object, float p) {
  Transform& t = object.transform();
  if (s.kind == Kind::Scale) {
    t.localScale = glm::mix(s.from, s.to, p);
  } else {
    ApplyOther(s, t, p);
  }
}

void TweenSystem::ApplyOther(const Tween& s, Transform& t, float p) {
  switch (s.kind) {
    case Kind::Move:
      t.SetPosition(glm::mix(s.from, s.to, p));
      break;
    case Kind::Scale:
      t.localScale = glm::mix(s.from, s.to, p);
      break;
    case Kind::Jump: {
      Vec3 pos = glm::mix(s.from, s.to, p);
      float phase = p * float(s.jumps);
      float within = p >= 1.0f ? 1.0f : phase - std::floor(phase);
      pos.y += s.height * 4.0f * within * (1.0f - within);
      t.SetPosition(pos);
      break;
    }
    case Kind::LookAt:
      t.SetRotation(glm::slerp(s.fromRotation, s.toRotation, p));
      break;
    case Kind::Path: {
      t.SetPosition(s.path->PointAt(p));
      if (s.lookAhead < 0.0f) break;
      Vec3 ahead = s.path->PointAt(std::min(1.0f, p + s.lookAhead)) - t.position();
      if (glm::dot(ahead, ahead) < 1e-10f) ahead = s.path->DirectionAt(p);
      if (glm::dot(ahead, ahead) > 1e-10f) t.SetRotation(LookRotation(ahead));
      break;
    }
  }
}

TweenHandle TweenSystem::Move(SceneObject& target, Vec3 to, float duration) {
  Tween& s = Add(Kind::Move, target, duration);
  s.from = target.transform().position();
  s.to = to;
  return HandleOf(s);
}

TweenHandle TweenSystem::Scale(SceneObject& target, float to, float duration) {
  Tween& s = Add(Kind::Scale, target, duration);
  s.from = target.transform().localScale;
  s.to = Vec3{to};
  return HandleOf(s);
}

TweenHandle TweenSystem::Jump(SceneObject& target, Vec3 to, float height, int jumps, float duration) {
  Tween& s = Add(Kind::Jump, target, duration);
  s.from = target.transform().position();
  s.to = to;
  s.height = height;
  s.jumps = std::max(1, jumps);
  return HandleOf(s);
}

TweenHandle TweenSystem::LookAt(SceneObject& target, Vec3 point, float duration, Vec3 up) {
  Tween& s = Add(Kind::LookAt, target, duration);
  s.fromRotation = target.transform().rotation();
  bool noUp = glm::dot(up, up) < 1e-12f;
  s.toRotation = LookRotation(point - target.transform().position(), noUp ? kWorldUp : up);
  return HandleOf(s);
}

TweenHandle TweenSystem::Path(SceneObject& target, const std::vector<Vec3>& points, float duration,
                              PathOptions options) {
  std::vector<Vec3> all;
  all.reserve(points.size() + 1);
  all.push_back(target.transform().position());
  all.insert(all.end(), points.begin(), points.end());
  Tween& s = Add(Kind::Path, target, duration);
  s.path = std::make_unique<PathCurve>(all, options.type, options.resolution);
  s.lookAhead = options.lookAhead;
  return HandleOf(s);
}

void TweenSystem::Advance() {
  // By index: a callback may add tweens, which this pass advances too, and move the records.
  for (size_t i = 0; i < tweens_.size(); ++i) {
    Tween& s = tweens_[i];
    if (s.finished) continue;
    SceneObject* object = s.target.get();
    if (!object) {
      End(s);
      continue;
    }
    bool done = clock_.Reached(s.end);
    float t = done ? 1.0f : float((clock_.time - s.start) / s.duration);
    Apply(s, *object, Evaluate(s.ease, t));
    if (!done) continue;
    End(s);
    if (s.onComplete) {
      std::function<void()> callback = std::move(s.onComplete);
      callback();
    }
  }
  if (ended_ > 0) Compact();
}

void TweenSystem::Compact() {
  size_t kept = 0;
  while (kept < tweens_.size() && !tweens_[kept].finished) ++kept;
  for (size_t i = kept; i < tweens_.size(); ++i) {
    Tween& s = tweens_[i];
    if (s.finished) {
      if (++slots_[s.id].generation == 0) slots_[s.id].generation = 1;
      freeIds_.push_back(s.id);
      continue;
    }
    if (kept != i) tweens_[kept] = std::move(s);
    slots_[tweens_[kept].id].index = static_cast<uint32_t>(kept);
    ++kept;
  }
  tweens_.resize(kept);
  ended_ = 0;
}

}  // namespace finlines
