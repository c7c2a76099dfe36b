#include <gtest/gtest.h>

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

}  // namespace
}  // namespace finlines
