/*
 * Steps timed coroutines on behalf of components. Start takes the coroutine out of its Task, ties
 * it to the scheduler and owner and runs the first step; Run later resumes entries whose recorded
 * wait is over. A shared flag per entry reports the end, which is how a parent waits for its
 * child.
 */
#include "platform/task.h"

#include <algorithm>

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
  // With the owner gone the flag is null, so the await is ready at once and the child never
  // starts.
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
  // Queued before its first step, so a parent sits ahead of the children it starts: a child that
  // ends during Run in frame 7 lets its parent resume in frame 8.
  entries_.push_back(Entry{c, &owner, clock_.frame, done});
  // An index stays valid when the step starts more tasks and entries_ reallocates.
  size_t index = entries_.size() - 1;
  if (!Step(c)) {
    // The slot is emptied, not erased, because a Run or Start further up the stack may hold
    // indexes.
    entries_[index].coroutine = nullptr;
    *done = true;
    c.destroy();
    ++finished_;
  }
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

bool TaskScheduler::Step(Task::Coroutine c) {
  c.promise().wait = Task::Wait::None;
  c.resume();
  if (c.promise().error) {
    std::exception_ptr error = c.promise().error;
    c.promise().error = nullptr;
    std::rethrow_exception(error);
  }
  return !c.done();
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
      alive = Step(c);
    }
    if (!alive) {
      *entries_[i].done = true;
      entries_[i].coroutine = nullptr;
      c.destroy();
      ++finished_;
    }
  }
  // Compacts once a quarter of the slots are empty, such as 2 of 8, and only after the loop, since
  // erasing shifts indexes.
  if (finished_ > 0 && finished_ * 4 >= entries_.size()) Compact();
}

void TaskScheduler::Compact() {
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.coroutine; }),
      entries_.end());
  finished_ = 0;
}

}  // namespace finlines
