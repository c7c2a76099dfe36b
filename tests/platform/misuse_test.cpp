/*
 * Checks that wrong use of the engine is reported with a message naming the mistake, and that the
 * refused call leaves nothing behind. Freeing the running scene inside a frame ends the process,
 * so it is tested in a child process; registry, component and deferred call mistakes throw a
 * MisuseError whose text is compared. A small behaviour carries a function set by the test, which
 * is how a call gets to run in the middle of a frame.
 */
#include "platform/misuse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "support/engine_fixture.h"

namespace finlines {
namespace {

using ::testing::HasSubstr;

// Runs whatever a test gives it from inside the frame.
class InFrame : public Behaviour {
 public:
  std::function<void(Engine&)> action;
  void Update() {
    // Calling an empty std::function throws, and most tests here never set one.
    if (action) action(engine());
  }
  void Ping() {}
};

// No test may register this type: the registry is shared by the whole process, so the test that
// relies on it would then fail.
class NeverRegistered : public Behaviour {};
class FirstOfAName : public Behaviour {};
class SecondOfAName : public Behaviour {};

class MisuseTest : public testing::EngineFixture {
 protected:
  MisuseTest() {
    // Runs again for every test of the fixture, which works because registering the same type
    // under the same name is accepted. It must come before AddComponent, which refuses
    // unregistered types.
    RegisterType<InFrame>("InFrame").Method("Ping", &InFrame::Ping);
    inFrame = &NewScene().CreateObject("runner").AddComponent<InFrame>();
  }
  // The message of the MisuseError `call` throws; fails the test when it throws nothing or something else.
  static std::string MisuseMessage(const std::function<void()>& call) {
    try {
      call();
    } catch (const MisuseError& e) {
      // Other exception types are not caught here; they leave the test body and googletest reports
      // them as a failure.
      return e.what();
    }
    ADD_FAILURE() << "no MisuseError";
    return "";
  }
  InFrame* inFrame = nullptr;
};

// Each of these frees the running scene while its frame still uses it.
TEST_F(MisuseTest, FreeingTheSceneInsideAFrameAbortsNamingTheCall) {
#if !GTEST_HAS_DEATH_TEST
  GTEST_SKIP() << "death tests start a process, which this platform cannot (the web build under node)";
#else
  // In this style the child process starts the test program afresh and runs this test up to the
  // death statement, instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* call;
    std::function<void(Engine&)> action;
  };
  const Case cases[] = {
      {"NewScene", [](Engine& e) { e.NewScene(); }},
      {"OpenScene", [](Engine& e) { e.OpenScene(1); }},
      {"OpenSceneFile", [](Engine& e) { e.OpenSceneFile(FINLINES_SOURCE_DIR "/assets/scenes/boot.json"); }},
      {"OpenSceneText", [](Engine& e) { e.OpenSceneText(R"({"objects": []})", "inline.json"); }},
      {"Shutdown", [](Engine& e) { e.Shutdown(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    inFrame->action = c.action;
    // The abort happens in the child, so the scene in this process survives and the loop can go on
    // to the next call.
    EXPECT_DEATH(Frames(1), std::string("Engine::") + c.call +
                                " called inside Engine::Step would free the running scene");
  }
#endif
}

TEST_F(MisuseTest, AFrameThatThrowsStillLetsTheSceneBeReplacedAfterwards) {
  inFrame->action = [](Engine&) { throw std::runtime_error("behaviour failed"); };
  EXPECT_THROW(Frames(1), std::runtime_error);
  // The exception left through the frame, so the mark that a frame is running has to be cleared on
  // that way too; otherwise this call would abort.
  Scene& next = NewScene("next");
  EXPECT_EQ(&scene(), &next);
}

TEST_F(MisuseTest, TheRegistryRefusesATakenNameAndASecondNameForAType) {
  RegisterType<FirstOfAName>("TakenName");
  EXPECT_NO_THROW(RegisterType<FirstOfAName>("TakenName")) << "registration functions run once per fixture";

  EXPECT_THAT(MisuseMessage([] { RegisterType<SecondOfAName>("TakenName"); }),
              HasSubstr("the type name \"TakenName\" is taken by another type"));
  EXPECT_EQ(TypeRegistry::Get().Find("TakenName"), &TypeOf<FirstOfAName>());
  EXPECT_TRUE(TypeOf<SecondOfAName>().name.empty()) << "the refused type stays unregistered";
  // Shows that the refused attempt left no trace: the type can still take a free name.
  EXPECT_NO_THROW(RegisterType<SecondOfAName>("FreeName"));

  EXPECT_THAT(MisuseMessage([] { RegisterType<FirstOfAName>("AnotherName"); }),
              HasSubstr("FirstOfAName is registered as \"TakenName\" and cannot be registered again as "
                        "\"AnotherName\""));
  // The refused second name must not be found either, not even as an alias of the first.
  EXPECT_EQ(TypeRegistry::Get().Find("AnotherName"), nullptr);
}

TEST_F(MisuseTest, AnUnregisteredComponentTypeIsNamedAndNothingIsAttached) {
  SceneObject& object = scene().CreateObject("plain");
  EXPECT_THAT(MisuseMessage([&] { object.AddComponent<NeverRegistered>(); }),
              HasSubstr("NeverRegistered is not a registered component type"));
  EXPECT_TRUE(object.components().empty());
  // The same refusal through the overload that takes a type description instead of a template
  // argument.
  EXPECT_THAT(MisuseMessage([&] { object.AddComponent(TypeOf<NeverRegistered>()); }),
              HasSubstr("is not a registered component type"));
  EXPECT_TRUE(object.components().empty());
}

TEST_F(MisuseTest, DeferredCallsByAnUnknownMethodNameAreRefusedNamingTypeAndMethod) {
  EXPECT_THAT(MisuseMessage([&] { inFrame->Invoke("Pong", 0.5f); }),
              HasSubstr("Invoke: InFrame has no registered method \"Pong\""));
  EXPECT_THAT(MisuseMessage([&] { inFrame->CancelInvoke("Pong"); }),
              HasSubstr("CancelInvoke: InFrame has no registered method \"Pong\""));
  EXPECT_THAT(MisuseMessage([&] { inFrame->FlushInvoke("Pong"); }),
              HasSubstr("FlushInvoke: InFrame has no registered method \"Pong\""));
  // The refused Invoke must fail before it queues anything.
  EXPECT_EQ(scene().deferred().pendingCount(), 0u);

  // The same calls succeed with a registered name, so the refusals above come from the name alone.
  inFrame->Invoke("Ping", 0.5f);
  EXPECT_TRUE(inFrame->IsInvoking("Ping"));
  inFrame->CancelInvoke("Ping");
  EXPECT_FALSE(inFrame->IsInvoking("Ping"));
}

}  // namespace
}  // namespace finlines
