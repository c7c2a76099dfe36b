/*
 * Steps coroutines at most once per frame, in the order they were started. Start runs a task's
 * first step at once, and File then places its entry by what it waits for: longer timed waits in
 * the sorted queue or the heap, the rest in a list looked through each pass. Run gathers what is
 * due from all of these, steps it, and files or retires each entry. A waiting record names its
 * entry by index and start order, so one left behind by a retired task is dropped.
 */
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
  // A null flag makes await_ready true, so a parent whose owner is gone goes on without suspending
  // and the child takes no step.
  if (!parentOwner) return ChildAwaiter{*this, nullptr};
  // The child's first step runs inside this call. If it ends there, its flag is already true and
  // the parent does not suspend.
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
  // Recording the current frame keeps Run from stepping the new task a second time in it.
  uint32_t index = Add(Entry{c, &owner, nextOrder_++, clock_.frame, done});
  if (Step(index)) {
    File(index);
  } else {
    Retire(index);
  }
  return done;
}

uint32_t TaskScheduler::Add(Entry entry) {
  ++live_;
  if (freeEntries_.empty()) {
    entries_.push_back(std::move(entry));
    return static_cast<uint32_t>(entries_.size() - 1);
  }
  uint32_t index = freeEntries_.back();
  freeEntries_.pop_back();
  entries_[index] = std::move(entry);
  return index;
}

bool TaskScheduler::Step(uint32_t index) {
  Task::Coroutine c = entries_[index].coroutine;
  c.promise().wait = Task::Wait::None;
  c.resume();  // may start tasks, so `entries_` may have moved
  // The error is taken out first, because Retire destroys the promise that holds it.
  if (std::exception_ptr error = std::exchange(c.promise().error, nullptr)) {
    // A coroutine that threw sits at its final suspend: resuming it again would be undefined.
    Retire(index);
    std::rethrow_exception(error);
  }
  return !c.done();
}

void TaskScheduler::Retire(uint32_t index) {
  Entry& e = entries_[index];
  *e.done = true;
  e.coroutine.destroy();
  e.coroutine = nullptr;
  e.owner.reset();
  e.done.reset();
  freeEntries_.push_back(index);
  --live_;
}

void TaskScheduler::File(uint32_t index) {
  const Entry& e = entries_[index];
  const Task::promise_type& p = e.coroutine.promise();
  // Waits this short are due within a few frames at 60 per second.
  constexpr double kPolledBelow = 0.05;
  if (p.wait == Task::Wait::Time && p.due - clock_.time >= kPolledBelow) {
    Waiting w{p.due, e.order, index};
    // Appending must keep the due times sorted: after a last due time of 12.0, 12.5 goes to the
    // queue and 11.0 to the heap. The first test also keeps back() off an empty queue.
    if (queueHead_ == queue_.size() || queue_.back().due <= w.due) {
      queue_.push_back(w);
    } else {
      timers_.push_back(w);
      std::push_heap(timers_.begin(), timers_.end(), LaterDue);
    }
  } else {
    filed_.push_back(Waiting{p.due, e.order, index});
  }
}

// Indices are reused but start orders are not: a record for entry 3 with order 7 is stale once
// entry 3 holds order 12.
bool TaskScheduler::Current(const Waiting& w) const {
  const Entry& e = entries_[w.entry];
  return e.coroutine && e.order == w.order;
}

void TaskScheduler::Run() {
  if (ownersMayBeGone_) EndOrphans();
  CollectDue();
  for (size_t k = 0; k < due_.size(); ++k) {
    uint32_t index = due_[k];
    if (!entries_[index].owner) {
      Retire(index);
      continue;
    }
    entries_[index].lastFrame = clock_.frame;
    bool alive = false;
    // Step has already retired a task that throws, so the handler refiles only those after it. A
    // timer that has run out then goes to `filed_`, not back to the heap.
    try {
      alive = Step(index);
    } catch (...) {
      // The rest stay due for the next frame.
      for (size_t rest = k + 1; rest < due_.size(); ++rest) File(due_[rest]);
      due_.clear();
      throw;
    }
    if (alive) {
      File(index);
    } else {
      Retire(index);
    }
  }
  due_.clear();
}

void TaskScheduler::EndOrphans() {
  ownersMayBeGone_ = false;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].coroutine && !entries_[i].owner) Retire(i);
  }
  DropStaleTimers();
}

// With 100 live tasks, up to 264 records are left alone, which spreads the cost of cleaning over
// many ended tasks.
void TaskScheduler::DropStaleTimers() {
  // A retired task's timer stays filed until it is due; long waits would pile up.
  if (timers_.size() + queue_.size() - queueHead_ <= 2 * live_ + 64) return;
  auto stale = [this](const Waiting& w) { return !Current(w); };
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
  queueHead_ = 0;
  std::erase_if(queue_, stale);
  std::erase_if(timers_, stale);
  // Removing records leaves the queue sorted but can break the heap order.
  std::make_heap(timers_.begin(), timers_.end(), LaterDue);
}

void TaskScheduler::CollectDue() {
  JoinFiled();
  TakeReadyPolled();  // in start order already
  const auto fromPolled = static_cast<std::ptrdiff_t>(due_.size());
  PopDueTimers();
  // Timers arrive by due time and need start order before the merge: polled orders 2, 9 and timer
  // orders 7, 4 become 2, 4, 7, 9.
  auto byOrder = [this](uint32_t a, uint32_t b) { return entries_[a].order < entries_[b].order; };
  if (!std::is_sorted(due_.begin() + fromPolled, due_.end(), byOrder))
    std::sort(due_.begin() + fromPolled, due_.end(), byOrder);
  std::inplace_merge(due_.begin(), due_.begin() + fromPolled, due_.end(), byOrder);
}

void TaskScheduler::JoinFiled() {
  if (filed_.empty()) return;
  auto byOrder = [](const Waiting& a, const Waiting& b) { return a.order < b.order; };
  // Filed in the order they stepped, but a task started from another's step comes before the rest.
  if (!std::is_sorted(filed_.begin(), filed_.end(), byOrder))
    std::sort(filed_.begin(), filed_.end(), byOrder);
  const auto joined = static_cast<std::ptrdiff_t>(polled_.size());
  polled_.insert(polled_.end(), filed_.begin(), filed_.end());
  filed_.clear();
  std::inplace_merge(polled_.begin(), polled_.begin() + joined, polled_.end(), byOrder);
}

void TaskScheduler::PopDueTimers() {
  while (queueHead_ < queue_.size() && clock_.Reached(queue_[queueHead_].due)) TakeDue(queue_[queueHead_++]);
  if (queueHead_ > 64 && queueHead_ * 2 > queue_.size()) {  // the taken front is dropped now and then
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
    queueHead_ = 0;
  } else if (queueHead_ == queue_.size()) {
    queue_.clear();
    queueHead_ = 0;
  }
  while (!timers_.empty() && clock_.Reached(timers_.front().due)) {
    std::pop_heap(timers_.begin(), timers_.end(), LaterDue);
    TakeDue(timers_.back());
    timers_.pop_back();
  }
  // These go back only after the loop above: pushed at once, a reached timer would return to the
  // front and the loop would not end.
  for (const Waiting& w : stepped_) {
    timers_.push_back(w);
    std::push_heap(timers_.begin(), timers_.end(), LaterDue);
  }
  stepped_.clear();
}

void TaskScheduler::TakeDue(const Waiting& w) {
  if (!Current(w)) return;
  // Started this frame, after the pass: its first step was this frame's.
  if (entries_[w.entry].lastFrame == clock_.frame) {
    stepped_.push_back(w);
  } else {
    due_.push_back(w.entry);
  }
}

void TaskScheduler::TakeReadyPolled() {
  size_t kept = 0;
  for (const Waiting& w : polled_) {
    if (!Current(w)) continue;
    const Entry& e = entries_[w.entry];
    const Task::promise_type& p = e.coroutine.promise();
    // A wait of None or NextFrame is ready at once; the frame check below holds back a task that
    // has already stepped.
    bool ready = p.wait == Task::Wait::Time ? clock_.Reached(p.due)
                                            : p.wait != Task::Wait::Child || !p.child || *p.child;
    if (ready && e.lastFrame != clock_.frame) {
      due_.push_back(w.entry);
    } else {
      polled_[kept++] = w;
    }
  }
  polled_.resize(kept);
}

}  // namespace finlines
