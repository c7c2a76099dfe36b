/*
 * Animates scene objects by blending from a start to an end value and writing the result each
 * frame. The makers append a record through Add, fill it in and return a handle; Advance applies
 * the running records, finishes those whose end is reached, then compacts the list. Records move
 * when others are dropped, so a handle finds its own through `slots_`, by a fixed id and a
 * generation that changes when the id is released. Ending a tween only marks it until then.
 */
#include "platform/tween.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace finlines {

TweenHandle& TweenHandle::OnComplete(std::function<void()> callback) {
  if (system_) {
    if (system_->Find(id_, generation_)) system_->callbacks_[id_] = std::move(callback);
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

// The object stays where the last frame left it and no callback runs. Find returns null for a
// finished tween, so a second Kill does not count it twice.
void TweenHandle::Kill() {
  if (system_) {
    if (auto* s = system_->Find(id_, generation_)) system_->End(*s);
  }
}

TweenSystem::Tween* TweenSystem::Find(uint32_t id, uint32_t generation) {
  // The generation is checked before the slot's index is used, since a released id keeps an index
  // that is out of date.
  if (id >= slots_.size() || slots_[id].generation != generation) return nullptr;
  Tween& s = tweens_[slots_[id].index];
  return s.finished ? nullptr : &s;
}

// The returned reference points into `tweens_` and holds only until the next Add, so the makers
// fill in the record straight away.
TweenSystem::Tween& TweenSystem::Add(Kind kind, SceneObject& target, float duration) {
  uint32_t id;
  if (!freeIds_.empty()) {
    id = freeIds_.back();
    freeIds_.pop_back();
  } else {
    id = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{0, 1});
    extras_.emplace_back();
    callbacks_.emplace_back();
  }
  slots_[id].index = static_cast<uint32_t>(tweens_.size());
  ids_.push_back(id);
  Tween& s = tweens_.emplace_back();
  s.kind = kind;
  s.target = &target;
  s.object = &target;
  s.start = clock_.time;
  // With no positive duration the tween finishes in the first pass that reaches it, before Advance
  // would divide by the duration.
  s.end = duration > 0.0f ? s.start + static_cast<double>(duration) : -INFINITY;
  s.duration = duration;
  return s;
}

// Inline for the most common kind, a pulse; the others cost a call.
inline void TweenSystem::Apply(const Tween& s, SceneObject& object, float p) const {
  Transform& t = object.transform();
  if (s.kind == Kind::Scale) {
    t.localScale = glm::mix(s.from, s.to, p);
  } else {
    ApplyOther(s, t, p);
  }
}

void TweenSystem::ApplyOther(const Tween& s, Transform& t, float p) const {
  const Extra& x = ExtraOf(s);
  switch (s.kind) {
    case Kind::Move:
      t.SetPosition(glm::mix(s.from, s.to, p));
      break;
    case Kind::Scale:
      t.localScale = glm::mix(s.from, s.to, p);
      break;
    case Kind::Jump: {
      Vec3 pos = glm::mix(s.from, s.to, p);
      // With 2 jumps, p = 0.25 gives phase 0.5, the top of the first hop, where 4 * 0.5 * 0.5 adds
      // the full height. From p = 1 on the hop adds nothing.
      float phase = p * float(x.jumps);
      float within = p >= 1.0f ? 1.0f : phase - std::floor(phase);
      pos.y += x.height * 4.0f * within * (1.0f - within);
      t.SetPosition(pos);
      break;
    }
    case Kind::LookAt:
      t.SetRotation(glm::slerp(x.fromRotation, x.toRotation, p));
      break;
    case Kind::Path: {
      t.SetPosition(x.path->PointAt(p));
      if (x.lookAhead < 0.0f) break;
      Vec3 ahead = x.path->PointAt(std::min(1.0f, p + x.lookAhead)) - t.position();
      // Near the end the point ahead is clamped to the last one and may coincide with the object;
      // the curve's direction then serves, and if that is zero too the rotation stays.
      if (glm::dot(ahead, ahead) < 1e-10f) ahead = x.path->DirectionAt(p);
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

// This blends the local scale, so a parent's scale still multiplies the result.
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
  Extra& x = ExtraOf(s);
  x.height = height;
  x.jumps = std::max(1, jumps);
  return HandleOf(s);
}

TweenHandle TweenSystem::LookAt(SceneObject& target, Vec3 point, float duration, Vec3 up) {
  Tween& s = Add(Kind::LookAt, target, duration);
  Extra& x = ExtraOf(s);
  x.fromRotation = target.transform().rotation();
  bool noUp = glm::dot(up, up) < 1e-12f;
  x.toRotation = LookRotation(point - target.transform().position(), noUp ? kWorldUp : up);
  return HandleOf(s);
}

TweenHandle TweenSystem::Path(SceneObject& target, const std::vector<Vec3>& points, float duration,
                              PathOptions options) {
  std::vector<Vec3> all;
  all.reserve(points.size() + 1);
  all.push_back(target.transform().position());
  all.insert(all.end(), points.begin(), points.end());
  Tween& s = Add(Kind::Path, target, duration);
  Extra& x = ExtraOf(s);
  x.path = std::make_unique<PathCurve>(all, options.type, options.resolution);
  x.lookAhead = options.lookAhead;
  return HandleOf(s);
}

void TweenSystem::Advance() {
  detail::SlotPass objects;
  // The frame's clock, read once: the stores to the targets could alias it, so the compiler would read it
  // again for every tween. No callback moves it.
  const double now = clock_.time;
  const double reachedUpTo = clock_.reachedUpTo();
  // A callback may add tweens, which this pass advances too, and move the records: the pass goes on
  // from the same index in the moved list.
  for (Tween *s = tweens_.data(), *end = s + tweens_.size(); s != end; ++s) {
    if (s->finished) continue;
    if (!s->target.alive(objects)) [[unlikely]] {
      End(*s);
      continue;
    }
    if (reachedUpTo >= s->end) [[unlikely]] {
      const size_t index = static_cast<size_t>(s - tweens_.data());
      Finish(index);
      // The callback may have made tweens and other scene things.
      objects = detail::SlotPass();
      s = tweens_.data() + index;
      end = tweens_.data() + tweens_.size();
      continue;
    }
    // A tween started at 2.0 and lasting 4 seconds has progress 0.25 at clock time 3.0, before
    // easing.
    Apply(*s, *s->object, Evaluate(s->ease, float((now - s->start) / s->duration)));
  }
  if (ended_ > 0) Compact();
}

void TweenSystem::Finish(size_t index) {
  const Tween& s = tweens_[index];
  // The end is applied at progress 1, however far past it the frame's clock is.
  Apply(s, *s.object, Evaluate(s.ease, 1.0f));
  Complete(index);
}

void TweenSystem::Complete(size_t index) {
  End(tweens_[index]);
  // The callback is moved out before it runs, because a tween it adds can grow `callbacks_` and
  // move the stored function. The tween is already ended, so its handle does nothing inside the
  // callback.
  if (std::function<void()> callback = std::move(callbacks_[ids_[index]])) callback();
}

void TweenSystem::Compact() {
  size_t kept = 0;
  while (kept < tweens_.size() && !tweens_[kept].finished) ++kept;
  const auto freedFrom = static_cast<std::ptrdiff_t>(freeIds_.size());
  // If the second of four records has ended, the third and fourth move down one place. Their slots
  // must follow, or their handles would find the wrong record.
  for (size_t i = kept; i < tweens_.size(); ++i) {
    const uint32_t id = ids_[i];
    if (tweens_[i].finished) {
      Release(id);
      continue;
    }
    tweens_[kept] = tweens_[i];
    ids_[kept] = id;
    slots_[id].index = static_cast<uint32_t>(kept);
    ++kept;
  }
  // Ids 4 and 7 released in that order are turned to 7, 4, so that taking from the back gives 4
  // first.
  std::reverse(freeIds_.begin() + freedFrom, freeIds_.end());
  tweens_.resize(kept);
  ids_.resize(kept);
  ended_ = 0;
}

void TweenSystem::Release(uint32_t id) {
  // Zero is skipped on wrapping, as it is the generation of a default handle.
  if (++slots_[id].generation == 0) slots_[id].generation = 1;
  freeIds_.push_back(id);
  // A killed tween's callback and a path end here, as they would with their record.
  callbacks_[id] = nullptr;
  extras_[id].path.reset();
}

}  // namespace finlines
