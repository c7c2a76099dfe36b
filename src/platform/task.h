#pragma once
#include <exception>
#include <memory>
#include <vector>

#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/frame_clock.h"

namespace finlines {

// co_await Seconds{0.5f}: resume in the first later frame whose clock reaches the wait's start + 0.5 s.
struct Seconds {
  float value;
};
// co_await NextFrame{}: resume in the next frame.
struct NextFrame {};

class TaskScheduler;

// A timed task: a coroutine owned by a behaviour. Its first step runs inside the call that starts it; it
// takes at most one step per frame and ends with its owner. `co_await OtherTask()` starts the other task
// and waits for it to end.
class Task {
 public:
  struct promise_type;
  using Coroutine = coro::coroutine_handle<promise_type>;

  enum class Wait { None, Time, NextFrame, Child };

  struct TimeAwaiter {
    promise_type& promise;
    double due;
    bool await_ready() const noexcept { return false; }
    void await_suspend(coro::coroutine_handle<>) noexcept {
      promise.wait = Wait::Time;
      promise.due = due;
    }
    void await_resume() const noexcept {}
  };
  struct FrameAwaiter {
    promise_type& promise;
    bool await_ready() const noexcept { return false; }
    void await_suspend(coro::coroutine_handle<>) noexcept { promise.wait = Wait::NextFrame; }
    void await_resume() const noexcept {}
  };
  struct ChildAwaiter {
    promise_type& promise;
    std::shared_ptr<bool> childDone;
    bool await_ready() const noexcept { return !childDone || *childDone; }
    void await_suspend(coro::coroutine_handle<>) noexcept {
      promise.wait = Wait::Child;
      promise.child = childDone;
    }
    void await_resume() const noexcept {}
  };

  struct promise_type {
    TaskScheduler* scheduler = nullptr;
    Handle<Component> owner;
    Wait wait = Wait::None;
    double due = 0.0;
    std::shared_ptr<bool> child;
    std::exception_ptr error;

    Task get_return_object() { return Task(Coroutine::from_promise(*this)); }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
    TimeAwaiter await_transform(Seconds wait);
    FrameAwaiter await_transform(NextFrame) { return FrameAwaiter{*this}; }
    ChildAwaiter await_transform(Task&& child);
  };

  Task(Task&& other) noexcept : coroutine_(other.coroutine_) { other.coroutine_ = nullptr; }
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (coroutine_) coroutine_.destroy();  // never started
  }

  Coroutine Release() {
    Coroutine c = coroutine_;
    coroutine_ = nullptr;
    return c;
  }

 private:
  explicit Task(Coroutine c) : coroutine_(c) {}
  Coroutine coroutine_;
};

// The timed tasks of one scene. Each frame resumes the tasks that are due, in the order they were started:
// those whose wait is over (kept by due time, so a frame looks only at those), those waiting for the
// next frame, and those whose awaited task has ended. A task whose owner is gone ends without another
// step in the first frame after.
class TaskScheduler {
 public:
  explicit TaskScheduler(const FrameClock& clock) : clock_(clock) {}
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Runs the first step now. The answer turns true when the task has ended.
  std::shared_ptr<bool> Start(Task task, Component& owner);
  void Run();
  // Some owner may have been destroyed: the next Run ends its tasks before anything steps.
  void OwnersMayBeGone() { ownersMayBeGone_ = true; }
  size_t activeCount() const { return live_; }
  const FrameClock& clock() const { return clock_; }

 private:
  struct Entry {
    Task::Coroutine coroutine;  // null: a free entry
    Handle<Component> owner;
    uint64_t order;      // when it was started, among all tasks of the scene
    uint64_t lastFrame;  // the frame of its last step
    std::shared_ptr<bool> done;
  };
  // An entry waiting in `queue_`, `timers_` or `polled_`; `order` tells a retired entry's reuse from it.
  struct Waiting {
    double due;
    uint64_t order;
    uint32_t entry;
  };
  static bool LaterDue(const Waiting& a, const Waiting& b) { return a.due > b.due; }

  uint32_t Add(Entry entry);
  // Resumes one step; false when the task has ended. A task that throws is retired before the error
  // goes on to the caller.
  bool Step(uint32_t index);
  void Retire(uint32_t index);
  // After a step: where the entry waits for its next one.
  void File(uint32_t index);
  bool Current(const Waiting& w) const;
  void EndOrphans();
  void CollectDue();
  void PopDueTimers();
  void TakeDue(const Waiting& w);
  void DropStaleTimers();
  void TakeReadyPolled();
  void JoinFiled();

  const FrameClock& clock_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> freeEntries_;
  // Timed waits: most are filed in the order they fall due (tasks started together with the same wait),
  // and those go to the queue at O(1); the rest to the heap.
  std::vector<Waiting> queue_;  // due times never fall from `queueHead_` on
  size_t queueHead_ = 0;
  std::vector<Waiting> timers_;  // a min-heap by due time
  // Waiting for the next frame, for the task it awaits, or for a time a few frames off (a heap entry
  // would cost more than looking each frame); in start order.
  std::vector<Waiting> polled_;
  std::vector<Waiting> filed_;    // to join `polled_` at the next pass
  std::vector<uint32_t> due_;     // this frame's, in start order
  std::vector<Waiting> stepped_;  // due timers of tasks that already stepped this frame
  uint64_t nextOrder_ = 0;
  size_t live_ = 0;
  bool ownersMayBeGone_ = false;
};

}  // namespace finlines
