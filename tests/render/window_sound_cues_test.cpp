/*
 * Checks which sounds SoundCues collects from game events, button clicks and a scripted level.
 * Each test makes something happen in the engine and then calls Take, which hands over the sounds
 * gathered since the last call and leaves none behind. A test therefore has to take at the right
 * moments, or sounds of an earlier step mix into a later check.
 */
#include "app/window/window_sound_cues.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/tools/script.h"
#include "platform/render_data.h"
#include "platform/ui.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

using Sounds = std::vector<Sound>;

class SoundCuesTest : public testing::EngineFixture {
 protected:
  SoundCuesTest() : cues(*engine) { NewScene(); }
  // Every call makes a new object to go with the event, so repeated events come from different
  // fish.
  void Raise(GameEvent event) { engine->Raise(static_cast<int>(event), scene().CreateObject("Fish1")); }

  // As a member of the derived fixture it is built after the engine it refers to and destroyed
  // before it.
  SoundCues cues;
};

TEST_F(SoundCuesTest, EachAnnouncementSoundsOnceAndNothingElseDoes) {
  struct Case {
    GameEvent event;
    Sound sound;
  };
  for (const Case& c : {Case{GameEvent::Earned, Sound::Coin}, Case{GameEvent::Splash, Sound::Splash},
                        Case{GameEvent::Bitten, Sound::Bite}, Case{GameEvent::Merged, Sound::Merge},
                        Case{GameEvent::Bought, Sound::Button}}) {
    // No frame runs between the event and Take, so the sound has to be there at once.
    Raise(c.event);
    EXPECT_EQ(cues.Take(), Sounds{c.sound}) << SoundName(c.sound);
    EXPECT_EQ(cues.Take(), Sounds{}) << "heard once";
  }
  scene().CreateObject("Coin").AddComponent<MeshRenderer>().mesh = MeshKind::Coin;
  Frames(2);
  EXPECT_EQ(cues.Take(), Sounds{}) << "what the scene holds makes no sound of itself";
}

TEST_F(SoundCuesTest, ManyAtOnceSoundOnceEachInOrder) {
  Raise(GameEvent::Merged);
  Raise(GameEvent::Earned);
  Raise(GameEvent::Earned);
  Raise(GameEvent::Splash);
  // Four events give three sounds: the two Earned fall together, and Merge comes last though it
  // was raised first. The extra parentheses keep the macro from splitting the list at its commas.
  EXPECT_EQ(cues.Take(), (Sounds{Sound::Coin, Sound::Splash, Sound::Merge}));
}

TEST_F(SoundCuesTest, AClickedButtonSoundsAndARefusedClickDoesNot) {
  Button& button = scene().CreateObject("AddFishButton").AddComponent<Button>();
  ASSERT_TRUE(button.Click());
  EXPECT_EQ(cues.Take(), Sounds{Sound::Button});
  button.interactable = false;
  EXPECT_FALSE(button.Click());
  EXPECT_EQ(cues.Take(), Sounds{});
}

// The sounds of a real level come from the game itself: a fish drawn to the drop point splashes, earns
// its coins and splashes back; opening the level is silent.
TEST_F(SoundCuesTest, ALevelsEarningSoundsItsCoinsAndSplashes) {
  ScriptPlayer player(ParseScript(
      R"({"steps": [{"at": 1, "drag": {"tag": "fish", "index": 0, "to": "@DropPoint", "seconds": 1}}]})",
      "earn.json"));
  engine->SetInputSource(&player);
  engine->OpenScene(1);
  Frames(1);
  // Takes the opening frame on its own, before the drag that starts at second 1.
  EXPECT_EQ(cues.Take(), Sounds{});
  std::set<Sound> heard;
  // 720 frames, twelve seconds at 60 a second, leave time for the drag and the route after it.
  for (int frame = 0; frame < 60 * 12; ++frame) {
    Frames(1);
    for (Sound s : cues.Take()) heard.insert(s);
  }
  // The player is a local and dies before the fixture's engine, which must not keep its address.
  engine->SetInputSource(nullptr);
  EXPECT_EQ(heard, (std::set<Sound>{Sound::Coin, Sound::Splash}));
}

}  // namespace
}  // namespace finlines
