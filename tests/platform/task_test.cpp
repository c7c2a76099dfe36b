#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace finlines {
namespace {

// Records the frame of every step it takes, so tests read a task's course as a list.
class Stepper : public Behaviour {
 public:
  std::vector<uint64_t> steps;
  float wait = 0.5f;
  int childSteps = 0;

  uint64_t frame() const { return engine().clock().frame; }

  Task Repeat() {
    for (;;) {
      steps.push_back(frame());
      co_await Seconds{wait};
    }
  }
  Task EveryFrame() {
    for (;;) {
      steps.push_back(frame());
      co_await Seconds{0.0f};
    }
  }
  Task Child() {
    ++childSteps;
    co_await Seconds{0.1f};
    ++childSteps;
  }
  // Logs `name` at every step after the first, waiting `seconds` (negative: the next frame) in between.
  Task Logging(std::vector<std::string>& log, std::string name, float seconds) {
    for (;;) {
      if (seconds < 0.0f) {
        co_await NextFrame{};
      } else {
        co_await Seconds{seconds};
      }
      log.push_back(name);
    }
  }
  // Throws at its `throwAt`-th step (0: the first, inside the starting call).
  Task ThrowAt(int throwAt) {
    for (int step = 0;; ++step) {
      if (step == throwAt) throw std::runtime_error("task failed");
      co_await NextFrame{};
    }
  }
  Task Parent() {
    steps.push_back(frame());
    co_await Child();
    steps.push_back(frame());
  }
};

class TaskTest : public testing::EngineFixture {
 protected:
  TaskTest() {
    RegisterType<Stepper>("Stepper");
    stepper = &NewScene().CreateObject("o").AddComponent<Stepper>();
  }
  Stepper* stepper;
};

TEST_F(TaskTest, FirstStepRunsInsideTheStartingCall) {
  stepper->StartTask(stepper->Repeat());
  ASSERT_EQ(stepper->steps.size(), 1u);
  EXPECT_EQ(stepper->steps[0], 0u);  // before any frame
}

TEST_F(TaskTest, HalfSecondWaitResumesAtTheFirstFrameThatReachesIt) {
  Frames(1);
  stepper->StartTask(stepper->Repeat());  // started at t = 1/60
  Frames(29);                             // t = 30/60 = 0.5, only 29/60 since the start
  EXPECT_EQ(stepper->steps.size(), 1u) << "resumed early";
  Frames(1);  // t = 31/60: 0.5 s after the start
  ASSERT_EQ(stepper->steps.size(), 2u);
  EXPECT_EQ(stepper->steps[1], 31u);
}

TEST_F(TaskTest, TakesOneStepPerFrameEvenAfterALongFrame) {
  stepper->wait = 0.01f;
  stepper->StartTask(stepper->Repeat());
  engine->Step(2.0f);  // a stall: many waits are over, yet one step only
  EXPECT_EQ(stepper->steps.size(), 2u);
  engine->Step(1.0f / 60.0f);
  EXPECT_EQ(stepper->steps.size(), 3u);
}

TEST_F(TaskTest, ZeroWaitResumesInTheNextFrameNotTheSameOne) {
  Frames(1);
  stepper->StartTask(stepper->EveryFrame());
  Frames(3);
  EXPECT_EQ(stepper->steps, (std::vector<uint64_t>{1, 2, 3, 4}));
}

TEST_F(TaskTest, AwaitingAnotherTaskWaitsForItsEnd) {
  stepper->StartTask(stepper->Parent());
  EXPECT_EQ(stepper->childSteps, 1);  // the child's first step ran at once
  EXPECT_EQ(stepper->steps.size(), 1u);
  RunSeconds(0.2);
  EXPECT_EQ(stepper->childSteps, 2);
  EXPECT_EQ(stepper->steps.size(), 2u);
}

TEST_F(TaskTest, TasksOfARemovedObjectNeverRunAgain) {
  stepper->wait = 0.0f;
  stepper->StartTask(stepper->Repeat());
  scene().Remove(stepper->gameObject());
  Handle<Stepper> handle(stepper);
  Frames(1);  // removed at the end of this frame, after its task stepped
  EXPECT_FALSE(handle);
  EXPECT_EQ(scene().tasks().activeCount(), 1u);  // still listed until the scheduler looks again
  Frames(1);
  EXPECT_EQ(scene().tasks().activeCount(), 0u);
}

// However long each waits, the tasks due in one frame step in the order they were started.
TEST_F(TaskTest, TasksDueInTheSameFrameStepInTheOrderTheyWereStarted) {
  std::vector<std::string> log;
  stepper->StartTask(stepper->Logging(log, "a 0.3 s", 0.3f));
  stepper->StartTask(stepper->Logging(log, "b next frame", -1.0f));
  stepper->StartTask(stepper->Logging(log, "c 0.1 s", 0.1f));
  stepper->StartTask(stepper->Logging(log, "d 0.2 s", 0.2f));
  engine->Step(0.5f);
  EXPECT_EQ(log, (std::vector<std::string>{"a 0.3 s", "b next frame", "c 0.1 s", "d 0.2 s"}));
  log.clear();
  engine->Step(0.15f);  // t = 0.65: only c's second wait (0.6) and the next-frame task are over
  EXPECT_EQ(log, (std::vector<std::string>{"b next frame", "c 0.1 s"}));
}

// The error reaches the caller (the starting call, or Engine::Step), the failed task is gone, and later
// frames run on: stepping a coroutine that already threw would be undefined.
TEST_F(TaskTest, ATaskThatThrowsEndsAndLaterFramesRunOn) {
  for (int throwAt : {0, 1, 3}) {
    SCOPED_TRACE(throwAt);
    stepper->steps.clear();
    stepper->StartTask(stepper->EveryFrame());
    std::shared_ptr<bool> done;
    try {
      done = scene().tasks().Start(stepper->ThrowAt(throwAt), *stepper);
      for (int i = 0; i < throwAt; ++i) Frames(1);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "task failed");
    }
    EXPECT_EQ(scene().tasks().activeCount(), 1u);
    if (done) {
      EXPECT_TRUE(*done);
    }
    size_t before = stepper->steps.size();
    Frames(3);
    EXPECT_EQ(stepper->steps.size(), before + 3) << "the other task stopped";
    NewScene();
    stepper = &scene().CreateObject("o").AddComponent<Stepper>();
  }
}

}  // namespace
}  // namespace finlines
