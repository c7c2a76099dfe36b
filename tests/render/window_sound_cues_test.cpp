/*
 * Checks which sounds a watcher reports by comparing one look at the engine with the next. A test
 * builds objects in a scene, lets the first look learn them in silence, changes something, then
 * expects the next look to name the sounds of that change and the one after it to be empty. The
 * order matters: without the settling look, the change itself would be learnt rather than heard.
 */
#include "app/window_sound_cues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace finlines {
namespace {

using Sounds = std::vector<Sound>;

// Opens a scene before the test body runs. GoogleTest builds a new fixture for each test, so
// nothing learnt in one test reaches another.
class SoundCuesTest : public testing::EngineFixture {
 protected:
  SoundCuesTest() { NewScene(); }

  // The first look at a scene only learns it.
  void Settle() { ASSERT_EQ(cues.Watch(*engine), Sounds{}); }

  // The mesh name also serves as the object's name, so two coins share both. The reference lets a
  // test hide or remove the object later.
  SceneObject& Mesh(const std::string& mesh) {
    SceneObject& o = scene().CreateObject(mesh);
    o.AddComponent<MeshRenderer>().mesh = mesh;
    return o;
  }
  SceneObject& Effect(const std::string& kind) {
    SceneObject& o = scene().CreateObject(kind);
    o.AddComponent<ParticleEffect>().kind = kind;
    return o;
  }

  SoundCues cues;
};

TEST_F(SoundCuesTest, WhatIsThereWhenASceneOpensMakesNoSound) {
  Mesh("coin");
  Effect("water");
  scene().CreateObject("shark").AddComponent<Animator>().SetBool("isEat", true);
  EXPECT_EQ(cues.Watch(*engine), Sounds{});
  // A second look shows that the first did not merely put the sounds off.
  EXPECT_EQ(cues.Watch(*engine), Sounds{});

  NewScene("next");
  Mesh("coin");
  EXPECT_EQ(cues.Watch(*engine), Sounds{}) << "a new scene is learnt, not heard";
}

struct NewThing {
  const char* name;
  bool effect;  // else a mesh
  const char* kind;
  Sounds expected;
};
// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const NewThing& c, std::ostream* os) {
  *os << c.name;
}

class SoundCuesNewThing : public SoundCuesTest, public ::testing::WithParamInterface<NewThing> {};

TEST_P(SoundCuesNewThing, SoundsOnceWhenItAppears) {
  Mesh("fish");
  Settle();
  const NewThing& thing = GetParam();
  if (thing.effect)
    Effect(thing.kind);
  else
    Mesh(thing.kind);
  EXPECT_EQ(cues.Watch(*engine), thing.expected);
  EXPECT_EQ(cues.Watch(*engine), Sounds{}) << "still there is not new";
}

// Splash and water share one sound, while sphere and blast expect an empty list: something new may
// be silent.
INSTANTIATE_TEST_SUITE_P(Kinds, SoundCuesNewThing,
                         ::testing::Values(NewThing{"CoinMesh", false, "coin", {Sound::Coin}},
                                           NewThing{"OtherMesh", false, "sphere", {}},
                                           NewThing{"Splash", true, "splash", {Sound::Splash}},
                                           NewThing{"Water", true, "water", {Sound::Splash}},
                                           NewThing{"Glow", true, "glow", {Sound::Merge}},
                                           NewThing{"Blast", true, "blast", {}}),
                         [](const ::testing::TestParamInfo<NewThing>& info) { return info.param.name; });

TEST_F(SoundCuesTest, ManyAtOnceSoundOnceEachInOrder) {
  Settle();
  // Made as glow, coin, coin, splash but expected as Coin, Splash, Merge: the order is not that of
  // creation, and two coins give one sound.
  Effect("glow");
  Mesh("coin");
  Mesh("coin");
  Effect("splash");
  EXPECT_EQ(cues.Watch(*engine), (Sounds{Sound::Coin, Sound::Splash, Sound::Merge}));
}

TEST_F(SoundCuesTest, HiddenThingsSoundWhenTheyShow) {
  SceneObject& coin = Mesh("coin");
  // Two ways to be hidden: here the whole object is inactive, below only the effect component is
  // disabled.
  coin.SetActive(false);
  SceneObject& glow = Effect("glow");
  glow.GetComponent<ParticleEffect>()->SetEnabled(false);
  Settle();
  EXPECT_EQ(cues.Watch(*engine), Sounds{});

  coin.SetActive(true);
  glow.GetComponent<ParticleEffect>()->SetEnabled(true);
  EXPECT_EQ(cues.Watch(*engine), (Sounds{Sound::Coin, Sound::Merge}));

  coin.SetActive(false);
  // This look falls while the coin is hidden, so showing it again counts as a new appearance.
  EXPECT_EQ(cues.Watch(*engine), Sounds{});
  coin.SetActive(true);
  EXPECT_EQ(cues.Watch(*engine), Sounds{Sound::Coin}) << "shown again";
}

TEST_F(SoundCuesTest, ARemovedCoinAndAnotherInItsPlaceSounds) {
  scene().Remove(Mesh("coin"));
  Frames(1);
  Settle();
  Mesh("coin");
  EXPECT_EQ(cues.Watch(*engine), Sounds{Sound::Coin});
}

TEST_F(SoundCuesTest, BitesWhenEatingStarts) {
  SceneObject& shark = scene().CreateObject("shark");
  Animator& animator = shark.AddComponent<Animator>();
  animator.SetBool("isEat", false);
  Settle();
  animator.SetBool("isEat", true);
  EXPECT_EQ(cues.Watch(*engine), Sounds{Sound::Bite});
  EXPECT_EQ(cues.Watch(*engine), Sounds{}) << "still eating";
  animator.SetBool("isEat", false);
  // Stopping is silent, but the look must see it for the next start to count as a second bite.
  EXPECT_EQ(cues.Watch(*engine), Sounds{});
  animator.SetBool("isEat", true);
  EXPECT_EQ(cues.Watch(*engine), Sounds{Sound::Bite});

  // The first shark is still eating, so this single bite can only come from the second.
  scene().CreateObject("second shark").AddComponent<Animator>().SetBool("isEat", true);
  EXPECT_EQ(cues.Watch(*engine), Sounds{Sound::Bite}) << "a new shark that is already eating";
}

TEST_F(SoundCuesTest, ButtonSoundsWhenPressed) {
  Button& button = scene().CreateObject("AddFishButton").AddComponent<Button>();
  Settle();
  Frames(2);
  EXPECT_EQ(cues.Watch(*engine), Sounds{});
  ASSERT_TRUE(button.Click());
  EXPECT_EQ(cues.Watch(*engine), Sounds{Sound::Button});
  EXPECT_EQ(cues.Watch(*engine), Sounds{});
  Frames(1);
  ASSERT_TRUE(button.Click());
  EXPECT_EQ(cues.Watch(*engine), Sounds{Sound::Button}) << "pressed again later";
}

// A plain test, since the fixture would open a scene. The options, store and events are declared
// before the engine, so they are destroyed after it.
TEST(SoundCues, NoSceneNoSound) {
  RegisterGameTypes();
  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  Engine engine(options, store, events);
  SoundCues cues;
  EXPECT_EQ(cues.Watch(engine), Sounds{});
}

}  // namespace
}  // namespace finlines
