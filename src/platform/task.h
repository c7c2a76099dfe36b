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

// The timed tasks of one scene, resumed once per frame in the order they were started.
class TaskScheduler {
 public:
  explicit TaskScheduler(const FrameClock& clock) : clock_(clock) {}
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Runs the first step now. The answer turns true when the task has ended.
  std::shared_ptr<bool> Start(Task task, Component& owner);
  void Run();
  size_t activeCount() const { return entries_.size() - finished_; }
  const FrameClock& clock() const { return clock_; }

 private:
  struct Entry {
    Task::Coroutine coroutine;
    Handle<Component> owner;
    uint64_t lastFrame;
    std::shared_ptr<bool> done;
  };
  bool Ready(const Task::promise_type& p) const;
  // Resumes one step; false when the task has ended. A task that throws is retired before the error
  // goes on to the caller.
  bool Step(size_t index);
  void Retire(size_t index);
  void Compact();

  const FrameClock& clock_;
  std::vector<Entry> entries_;
  size_t finished_ = 0;
};

}  // namespace finlines
