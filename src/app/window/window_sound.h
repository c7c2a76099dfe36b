#pragma once

// Short sound effects made in code and played through SDL audio.

#include <SDL.h>

#include <array>
#include <vector>

#include "app/window/window_sound_cues.h"

namespace finlines {

class DebugLog;

class SoundPlayer {
 public:
  // Silent when `mute` or when there is no audio device; says which in one line of `log`.
  SoundPlayer(bool mute, DebugLog& log);
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  void Play(Sound sound);

 private:
  struct Voice {
    int clip = 0;
    size_t next = 0;
  };

  bool Open(DebugLog& log);
  static void Fill(void* self, Uint8* stream, int bytes);
  void Mix(float* out, int samples);

  bool audioStarted_ = false;
  SDL_AudioDeviceID device_ = 0;
  std::array<std::vector<float>, kSoundCount> clips_;
  std::vector<Voice> voices_;  // guarded by SDL's device lock
};

}  // namespace finlines
