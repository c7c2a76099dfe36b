/*
 * Checks calls deferred by name, tweens and timed removal by letting simulated time pass and then
 * looking at what is left. The component registers its methods under strings, which is how a
 * deferred call names them, and it logs each run in order. The fixture puts one such component in
 * a fresh scene; a test schedules work, advances the clock and compares the log, the handles or
 * the transforms. The easing curves need no scene and are checked as a plain table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace finlines {
namespace {

class Caller : public Behaviour {
 public:
  std::vector<std::string> calls;
  // Cancels by name from inside its own run, so other pending "Save" calls are dropped while those
  // for "Other" stay due.
  void Save() {
    calls.push_back("Save");
    CancelInvoke("Save");
  }
  void Other() { calls.push_back("Other"); }
};

class TimersTest : public testing::EngineFixture {
 protected:
  TimersTest() {
    RegisterType<Caller>("Caller").Method("Save", &Caller::Save).Method("Other", &Caller::Other);
    object = &NewScene().CreateObject("o");
    caller = &object->AddComponent<Caller>();
  }
  SceneObject* object;
  Caller* caller;
};

TEST_F(TimersTest, DeferredCallRunsAtItsTimeAndTheFirstToRunCancelsTheRest) {
  caller->Invoke("Save", 0.2f);
  RunSeconds(0.1);
  caller->Invoke("Save", 0.2f);  // due at 0.3, cancelled by the first
  caller->Invoke("Other", 0.25f);
  // Brings the total to about 0.208 s: past the first Save at 0.2, short of Other at 0.25. The
  // extra half frame keeps the check off the exact due time.
  RunSeconds(0.1 + 1.0 / 120);
  EXPECT_EQ(caller->calls, (std::vector<std::string>{"Save"}));
  // Runs far past 0.3, so a second Save that had survived the cancel would show up as a third
  // entry.
  RunSeconds(1.0);
  EXPECT_EQ(caller->calls, (std::vector<std::string>{"Save", "Other"}));
}

TEST_F(TimersTest, RemovedObjectStopsItsCallsAndTweensAndItsHandleEmpties) {
  SceneObject& other = scene().CreateObject("moved");
  ObjectRef handle(&other);
  bool calledBack = false;
  scene().tweens().Move(other, Vec3{1, 0, 0}, 1.0f).OnComplete([&] { calledBack = true; });
  caller->Invoke("Other", 0.5f);
  // At 0.25 s the one-second move and the call due at 0.5 s are both still under way, so the
  // removals interrupt them; the two seconds run afterwards pass both ends.
  RunSeconds(0.25);
  scene().Remove(other);
  scene().Remove(*object);
  RunSeconds(2.0);
  EXPECT_FALSE(handle);
  EXPECT_FALSE(calledBack);
  // The counts must reach zero as well: entries of removed objects are dropped, not just kept from
  // acting.
  EXPECT_EQ(scene().tweens().activeCount(), 0u);
  EXPECT_EQ(scene().deferred().pendingCount(), 0u);
}

TEST_F(TimersTest, DelayedRemovalHappensAtItsTimeNotBefore) {
  ObjectRef handle(object);
  scene().Remove(*object, 0.6f);
  EXPECT_TRUE(object->removalPending());
  // Stops one frame short: 35 frames of 1/60 s make 0.583 s, and the 36th reaches 0.6.
  RunSeconds(0.6 - 1.0 / 60);
  EXPECT_TRUE(handle);
  Frames(1);
  EXPECT_FALSE(handle);
}

TEST_F(TimersTest, RemovingAParentRemovesItsChildren) {
  SceneObject& child = scene().CreateObject("child", object);
  ObjectRef childHandle(&child);
  scene().Remove(*object);
  Frames(1);
  EXPECT_FALSE(childHandle);
}

struct EaseCase {
  Ease ease;
  float t;
  float expected;
};

TEST(EasingTest, CurvesAtSampleTimes) {
  // Out-quad is 1 - (1 - t)², so 0.25 gives 1 - 0.5625 = 0.4375; in-quad is t². The last row shows
  // that a time beyond 1 is held at the end value.
  const EaseCase cases[] = {
      {Ease::Linear, 0.0f, 0.0f},  {Ease::Linear, 0.25f, 0.25f},    {Ease::Linear, 1.0f, 1.0f},
      {Ease::OutQuad, 0.0f, 0.0f}, {Ease::OutQuad, 0.25f, 0.4375f}, {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::OutQuad, 1.0f, 1.0f}, {Ease::InQuad, 0.5f, 0.25f},     {Ease::Linear, 1.5f, 1.0f},
  };
  for (const EaseCase& c : cases)
    EXPECT_NEAR(Evaluate(c.ease, c.t), c.expected, 1e-6f) << int(c.ease) << " at " << c.t;
}

class TweenTest : public TimersTest {};

TEST_F(TweenTest, EndValuesAtTheirDurations) {
  SceneObject& a = scene().CreateObject("a");
  scene().tweens().Move(a, Vec3{2, 0, 0}, 0.5f);
  scene().tweens().Scale(a, 1.3f, 0.3f);
  RunSeconds(0.25);
  // With no ease set, half time gives 0.75 of the way, so x should be near 1.5, between the two
  // bounds.
  EXPECT_LT(a.transform().position().x, 2.0f);
  EXPECT_GT(a.transform().position().x, 1.0f);  // out-quad is past half way at half time
  RunSeconds(0.25);
  // Compared exactly: a finished tween must land on its target itself, not on a rounded value near
  // it. The scale ended at 0.3 s and must have stayed put since.
  EXPECT_EQ(a.transform().position(), (Vec3{2, 0, 0}));
  EXPECT_EQ(a.transform().localScale, Vec3{1.3f});
}

TEST_F(TweenTest, ASecondCallbackReplacesTheFirst) {
  SceneObject& a = scene().CreateObject("a");
  std::vector<int> ran;
  TweenHandle t = scene().tweens().Scale(a, 2.0f, 0.1f);
  t.OnComplete([&] { ran.push_back(1); });
  t.OnComplete([&] { ran.push_back(2); });
  RunSeconds(0.2);
  EXPECT_EQ(ran, (std::vector<int>{2}));
}

TEST_F(TweenTest, JumpEndsOnItsTargetAndRisesOnTheWay) {
  SceneObject& a = scene().CreateObject("a");
  scene().tweens().Jump(a, Vec3{1, 0, 0}, 0.2f, 1, 1.0f).SetEase(Ease::Linear);
  // Under linear ease, half the time is also the middle of the single hop, where the height peaks
  // at 0.2.
  RunSeconds(0.5);
  EXPECT_NEAR(a.transform().position().y, 0.2f, 0.01f);
  RunSeconds(0.5);
  EXPECT_EQ(a.transform().position(), (Vec3{1, 0, 0}));
}

TEST_F(TweenTest, PathEndsOnItsLastPointAndFacesAheadWhileItRuns) {
  SceneObject& a = scene().CreateObject("a");
  std::vector<Vec3> points{{0, 0, 1}, {1, 0, 1}, {1, 0, 2}};
  for (PathType type : {PathType::Linear, PathType::CatmullRom}) {
    // The object is reused for both path types and a path starts from where the object stands, so
    // it must go back to the origin first.
    a.transform().SetPosition(Vec3{0.0f});
    scene().tweens().Path(a, points, 4.0f, PathOptions{type, 10, 0.02f}).SetEase(Ease::Linear);
    RunSeconds(0.5);  // on the first leg, heading +z
    Vec3 forward = a.transform().forward();
    EXPECT_GT(forward.z, 0.9f) << int(type);
    RunSeconds(3.6);
    Vec3 end = a.transform().position();
    EXPECT_NEAR(glm::distance(end, points.back()), 0.0f, 1e-5f) << int(type);
  }
}

TEST_F(TweenTest, LinearPathMovesAtConstantSpeedAlongTheArc) {
  SceneObject& a = scene().CreateObject("a");
  // Legs of length 1 and 3: at a quarter of the time the object is at the corner.
  scene().tweens().Path(a, {Vec3{1, 0, 0}, Vec3{1, 0, 3}}, 4.0f, PathOptions{}).SetEase(Ease::Linear);
  // The path is 4 long and takes 4 s, so one second covers the first leg. Sharing the time equally
  // between legs would leave the object at x = 0.5 instead.
  RunSeconds(1.0);
  EXPECT_NEAR(glm::distance(a.transform().position(), Vec3{1, 0, 0}), 0.0f, 0.02f);
}

}  // namespace
}  // namespace finlines
