#pragma once

// Which sound effects a frame calls for: what the game announced (see level/game_events.h) and the
// buttons clicked since the last call. Header-only and free of SDL, so tests run it on an engine alone.

#include <array>
#include <vector>

#include "level/game_events.h"
#include "platform/engine.h"
#include "platform/engine_observer.h"

namespace finlines {

enum class Sound { Coin, Splash, Bite, Merge, Button };
inline constexpr int kSoundCount = 5;

inline const char* SoundName(Sound sound) {
  switch (sound) {
    case Sound::Coin:
      return "coin";
    case Sound::Splash:
      return "splash";
    case Sound::Bite:
      return "bite";
    case Sound::Merge:
      return "merge";
    case Sound::Button:
      break;
  }
  return "button";
}

// The sound of each thing the game announces; a purchase clicks like its button.
inline Sound SoundOf(GameEvent event) {
  switch (event) {
    case GameEvent::Earned:
      return Sound::Coin;
    case GameEvent::Splash:
      return Sound::Splash;
    case GameEvent::Bitten:
      return Sound::Bite;
    case GameEvent::Merged:
      return Sound::Merge;
    case GameEvent::Bought:
      break;
  }
  return Sound::Button;
}

class SoundCues final : public EngineObserver {
 public:
  explicit SoundCues(Engine& engine) { engine.AddObserver(*this); }

  // The sounds called for since the last call, each at most once, in Sound order.
  std::vector<Sound> Take() {
    std::vector<Sound> cues;
    for (int i = 0; i < kSoundCount; ++i) {
      if (due_[i]) cues.push_back(static_cast<Sound>(i));
    }
    due_.fill(false);
    return cues;
  }

  void GameEventRaised(int event, const SceneObject& /*source*/) override {
    Due(SoundOf(static_cast<GameEvent>(event)));
  }
  void ButtonClicked(const Button& /*button*/) override { Due(Sound::Button); }

 private:
  void Due(Sound sound) { due_[static_cast<int>(sound)] = true; }

  std::array<bool, kSoundCount> due_{};
};

}  // namespace finlines
