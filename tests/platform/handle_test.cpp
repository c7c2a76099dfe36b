/*
 * Checks that a handle to a scene object or component reads empty once its target is gone, even
 * when another thing takes the same slot or the engine itself has been destroyed. A handle is
 * matched by slot and generation, and the last test drives that table directly through a wrap of
 * the generation counter. Others cover equality between empty handles, and the rule that one
 * thread at a time may use scene things, with misuse ending the process.
 */
#include "platform/handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "support/engine_fixture.h"
#include "support/portable_test.h"

namespace finlines {
namespace {

class HandleTest : public testing::EngineFixture {
 protected:
  HandleTest() { NewScene(); }
  // Removes `object` and ends the frame, so its slot is free.
  void RemoveNow(SceneObject& object) {
    scene().Remove(object);
    // Remove alone does not free the slot; the end of the frame does.
    Frames(1);
  }
};

TEST_F(HandleTest, AReusedSlotDoesNotReviveAnOldHandle) {
  SceneObject& first = scene().CreateObject("first");
  ObjectRef old = &first;
  // Read now, because `first` must not be touched once it is removed.
  uint32_t slot = first.slotIndex();
  RemoveNow(first);

  SceneObject& second = scene().CreateObject("second");
  // Without reuse of the slot the checks below would prove nothing, so the test stops here if it
  // fails.
  ASSERT_EQ(second.slotIndex(), slot) << "the freed slot is taken again";
  ObjectRef fresh = &second;
  EXPECT_FALSE(old);
  EXPECT_EQ(old.get(), nullptr);
  EXPECT_FALSE(old.refersTo(&second));
  EXPECT_EQ(fresh.get(), &second);
  EXPECT_FALSE(old == fresh);
}

TEST_F(HandleTest, HandlesOutliveTheirEngine) {
  SceneObject& object = scene().CreateObject("object");
  ObjectRef objectRef = &object;
  Handle<Camera> componentRef = &object.AddComponent<Camera>();
  engine.reset();
  EXPECT_FALSE(objectRef);
  EXPECT_FALSE(componentRef);

  engine = std::make_unique<Engine>(options, store, events);
  SceneObject& next = engine->NewScene().CreateObject("next");
  EXPECT_FALSE(objectRef) << "a thing of a later engine in the same slot is not the old one";
  EXPECT_EQ(ObjectRef(&next).get(), &next);
}

TEST_F(HandleTest, EqualWhenBothNameTheSameLiveThingOrBothReadEmpty) {
  SceneObject& a = scene().CreateObject("a");
  SceneObject& b = scene().CreateObject("b");
  SceneObject& doomed = scene().CreateObject("doomed");
  ObjectRef expired = &doomed;
  RemoveNow(doomed);
  // A copy is reset, so `a` itself stays alive for the cases that compare against it.
  ObjectRef resetA = &a;
  resetA.reset();
  ObjectRef resetB = &b;
  resetB.reset();

  struct Case {
    const char* what;
    ObjectRef left, right;
    bool equal;
  };
  const Case cases[] = {
      {"two never set", ObjectRef(), ObjectRef(), true},
      {"reset and never set", resetA, ObjectRef(), true},
      {"reset from different things", resetA, resetB, true},
      {"expired and never set", expired, ObjectRef(), true},
      {"expired and reset", expired, resetA, true},
      {"the same live thing", ObjectRef(&a), ObjectRef(&a), true},
      {"two live things", ObjectRef(&a), ObjectRef(&b), false},
      {"live and reset", ObjectRef(&a), resetA, false},
      {"live and expired", ObjectRef(&a), expired, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.left == c.right, c.equal);
    // Equality must not depend on which side is the empty one.
    EXPECT_EQ(c.right == c.left, c.equal);
  }
  EXPECT_FALSE(resetA);
}

// Going on would use freed memory, so these abort in every build, not only where asserts are compiled in.
TEST_F(HandleTest, DereferencingAnEmptyHandleOrUsingThingsFromASecondThreadAborts) {
#if !GTEST_HAS_DEATH_TEST
  GTEST_SKIP() << "death tests start a process, which this platform cannot (the web build under node)";
#else
  // In this style the child process runs the test again from its start instead of going on from a
  // fork, which is needed as some cases start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SceneObject& doomed = scene().CreateObject("doomed");
  Handle<Camera> expired = &doomed.AddComponent<Camera>();
  ObjectRef live = &scene().CreateObject("live");
  RemoveNow(doomed);
  // Joins before it returns, so an accepted call would end normally and fail the death check.
  const auto onASecondThread = [](std::function<void()> work) { std::thread(std::move(work)).join(); };
  struct Case {
    const char* what;
    std::function<void()> misuse;
    const char* message;
  };
  const Case cases[] = {
      {"expired", [&] { (void)expired->enabled(); }, "dereferenced an empty Handle<finlines::Camera>"},
      {"never set", [] { (void)ObjectRef()->name; }, "dereferenced an empty Handle<finlines::SceneObject>"},
      {"resolved on a second thread", [&] { onASecondThread([&] { (void)live.get(); }); }, "second thread"},
      {"created on a second thread", [&] { onASecondThread([&] { scene().CreateObject("late"); }); },
       "second thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The misuse runs in a child process, so the scene here is unharmed for the next case. The
    // message is a pattern sought in the child's error output.
    EXPECT_DEATH(c.misuse(), c.message);
  }
#endif
}

TEST_F(HandleTest, AThreadThatTakesOverUsesThingsAnotherMade) {
  FINLINES_SKIP_UNDER_NODE("the web build starts no threads");
  ObjectRef made = &scene().CreateObject("made");
  SceneObject* seen = nullptr;
  std::thread([&] {
    // Takes the scene things over for this thread; without it the calls below would abort. The
    // join keeps the two threads from using them at the same time, and the first thread must take
    // them back afterwards.
    AdoptSceneThings();
    seen = made.get();
    scene().CreateObject("more");
  }).join();
  AdoptSceneThings();
  EXPECT_EQ(seen, made.get());
  EXPECT_NE(scene().FindByName("more"), nullptr);
}

// A table of its own, so the wrap is reached without 2^32 deaths.
TEST(SlotTableTest, GenerationsWrapPastZeroAndNeverMatchAnOlderOne) {
  detail::SlotTable table(UINT32_MAX);
  // A made-up address: the test compares it and never dereferences it.
  Tracked* thing = reinterpret_cast<Tracked*>(uintptr_t{0x1000});
  uint32_t slot = table.Acquire(thing);
  ASSERT_EQ(table.GenerationOf(slot), UINT32_MAX);
  EXPECT_EQ(table.Resolve(slot, UINT32_MAX), thing);

  // UINT32_MAX + 1 wraps to 0, which is skipped, so the slot goes on with generation 1.
  table.Release(slot);
  EXPECT_EQ(table.GenerationOf(slot), 1u) << "0 is kept for empty handles";
  EXPECT_EQ(table.Resolve(slot, UINT32_MAX), nullptr);
  EXPECT_EQ(table.Resolve(slot, 0), nullptr);

  // The same pointer in the same slot again: only the generation tells the new tenant from the old
  // one.
  ASSERT_EQ(table.Acquire(thing), slot);
  EXPECT_EQ(table.Resolve(slot, 1), thing);
  EXPECT_EQ(table.Resolve(slot, UINT32_MAX), nullptr);
  EXPECT_EQ(table.Resolve(slot, 0), nullptr);
  EXPECT_EQ(table.Resolve(slot + 1, 1), nullptr) << "an index past the table";
}

}  // namespace
}  // namespace finlines
