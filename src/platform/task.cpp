#include "platform/task.h"

#include <algorithm>
#include <utility>

namespace finlines {

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    if (coroutine_) coroutine_.destroy();
    coroutine_ = other.coroutine_;
    other.coroutine_ = nullptr;
  }
  return *this;
}

Task::TimeAwaiter Task::promise_type::await_transform(Seconds wait) {
  return TimeAwaiter{*this, scheduler->clock().time + static_cast<double>(wait.value)};
}

Task::ChildAwaiter Task::promise_type::await_transform(Task&& child) {
  Component* parentOwner = owner.get();
  if (!parentOwner) return ChildAwaiter{*this, nullptr};
  return ChildAwaiter{*this, scheduler->Start(std::move(child), *parentOwner)};
}

TaskScheduler::~TaskScheduler() {
  for (Entry& e : entries_) {
    if (e.coroutine) e.coroutine.destroy();
  }
}

std::shared_ptr<bool> TaskScheduler::Start(Task task, Component& owner) {
  Task::Coroutine c = task.Release();
  auto done = std::make_shared<bool>(false);
  if (!c) {
    *done = true;
    return done;
  }
  c.promise().scheduler = this;
  c.promise().owner = &owner;
  entries_.push_back(Entry{c, &owner, clock_.frame, done});
  if (!Step(entries_.size() - 1)) Retire(entries_.size() - 1);
  return done;
}

bool TaskScheduler::Ready(const Task::promise_type& p) const {
  switch (p.wait) {
    case Task::Wait::Time:
      return clock_.Reached(p.due);
    case Task::Wait::Child:
      return !p.child || *p.child;
    case Task::Wait::NextFrame:
    case Task::Wait::None:
      return true;
  }
  return true;
}

bool TaskScheduler::Step(size_t index) {
  Task::Coroutine c = entries_[index].coroutine;
  c.promise().wait = Task::Wait::None;
  c.resume();  // may start tasks, so `entries_` may have moved
  if (std::exception_ptr error = std::exchange(c.promise().error, nullptr)) {
    // A coroutine that threw sits at its final suspend: resuming it again would be undefined.
    Retire(index);
    std::rethrow_exception(error);
  }
  return !c.done();
}

void TaskScheduler::Retire(size_t index) {
  Entry& e = entries_[index];
  *e.done = true;
  e.coroutine.destroy();
  e.coroutine = nullptr;
  ++finished_;
}

void TaskScheduler::Run() {
  // Tasks started during this pass have already taken their step for this frame.
  for (size_t i = 0; i < entries_.size(); ++i) {
    Task::Coroutine c = entries_[i].coroutine;
    if (!c || entries_[i].lastFrame == clock_.frame) continue;
    bool ownerGone = !entries_[i].owner;
    if (!ownerGone && !Ready(c.promise())) continue;
    bool alive = false;
    if (!ownerGone) {
      entries_[i].lastFrame = clock_.frame;
      alive = Step(i);
    }
    if (!alive) Retire(i);
  }
  if (finished_ > 0 && finished_ * 4 >= entries_.size()) Compact();
}

void TaskScheduler::Compact() {
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.coroutine; }),
      entries_.end());
  finished_ = 0;
}

}  // namespace finlines
