/*
 * Records what an engine tells its observers and compares the whole record with the expected
 * lines, so that content, order and interleaving are checked together. Each Journal turns a
 * callback into one line of text and appends it to a vector held by the fixture. The tests then
 * switch scenes, shut the engine down, or destroy an observer or the engine first, and read what
 * was heard.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine_observer.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

// Writes every notification into one journal shared by several observers, with the observer's name.
class Journal final : public EngineObserver {
 public:
  // Holds the vector by reference, so it must outlive the observer; the fixture's member outlives
  // the locals of a test.
  Journal(std::string name, std::vector<std::string>& lines) : name_(std::move(name)), lines_(lines) {}
  void SceneLoaded(const Scene& scene) override { Note("loaded " + scene.name()); }
  void SceneClosed(const Scene& scene) override { Note("closed " + scene.name()); }
  void ObjectCreated(const SceneObject& object) override { Note("created " + object.path()); }
  void ObjectRemoved(const SceneObject& object) override { Note("removed " + object.path()); }
  void FrameEnded() override { Note("frame"); }

 private:
  void Note(const std::string& what) { lines_.push_back(name_ + ": " + what); }
  std::string name_;
  std::vector<std::string>& lines_;
};

class EngineObserverTest : public testing::EngineFixture {
 protected:
  std::vector<std::string> lines;
};

TEST_F(EngineObserverTest, ObserversHearSceneAndObjectChangesInTheOrderTheyWereAdded) {
  Journal first("a", lines), second("b", lines);
  engine->AddObserver(first);
  engine->AddObserver(second);
  engine->AddObserver(first);  // already there: still told once, first
  OpenSceneText(R"({"name": "tank", "objects": [{"name": "Rock"}]})");
  SceneObject& fish = scene().CreateObject("Fish");
  scene().Remove(fish);
  Frames(1);
  engine->RemoveObserver(first);
  NewScene("next");
  // "Rock" came with the scene text and gets no "created" line of its own. `first` left before
  // NewScene, so only b hears that switch.
  EXPECT_EQ(lines, (std::vector<std::string>{"a: loaded tank", "b: loaded tank", "a: created Fish",
                                             "b: created Fish", "a: removed Fish", "b: removed Fish",
                                             "a: frame", "b: frame", "b: closed tank", "b: loaded next"}));
}

TEST_F(EngineObserverTest, ASwitchInAFrameClosesTheOldSceneBeforeTheNewOneLoadsAndShutdownClosesIt) {
  Journal journal("a", lines);
  engine->AddObserver(journal);
  engine->OpenScene(0);
  const std::string boot = scene().name();
  // Only asks for the switch, which Frames(1) carries out: the close and the load are both heard
  // before that frame's own "frame" line.
  engine->LoadScene(1);
  Frames(1);
  const std::string level = scene().name();
  engine->Shutdown();
  EXPECT_EQ(lines, (std::vector<std::string>{"a: loaded " + boot, "a: closed " + boot, "a: loaded " + level,
                                             "a: frame", "a: closed " + level}));
}

TEST_F(EngineObserverTest, EitherSideMayEndFirst) {
  auto early = std::make_unique<Journal>("early", lines);
  Journal late("late", lines);
  engine->AddObserver(*early);
  engine->AddObserver(late);
  early.reset();  // leaves the engine
  NewScene("tank");
  EXPECT_EQ(lines, std::vector<std::string>{"late: loaded tank"});
  engine.reset();  // the observer outlives it and is watching nothing
  EXPECT_EQ(late.watched(), nullptr);

  // An observer whose engine is gone can be added to another one.
  Engine other(options, store, events);
  other.AddObserver(late);
  EXPECT_EQ(late.watched(), &other);
}

}  // namespace
}  // namespace finlines
