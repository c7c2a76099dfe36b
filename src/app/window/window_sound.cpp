#include "app/window/window_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/window/window_drivers.h"
#include "platform/debug_log.h"

namespace finlines {
namespace {

constexpr int kRate = 44100;
constexpr size_t kMaxVoices = 8;  // more at once is noise, not information
constexpr float kTwoPi = 6.28318530718f;

// A clip of `seconds` whose samples `shape(t)` gives, t in seconds from the start.
template <class Shape>
std::vector<float> Synth(float seconds, Shape shape) {
  std::vector<float> samples(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = shape(static_cast<float>(i) / kRate);
  return samples;
}

// Fades in over a few milliseconds so no clip starts with a click, then decays at `rate` per second.
float Envelope(float t, float rate) {
  return std::min(1.0f, t / 0.004f) * std::exp(-rate * t);
}

// Noise that sounds the same every run.
class Noise {
 public:
  float operator()() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 23) - 1.0f;
  }

 private:
  uint32_t state_ = 12345u;
};

float Bright(float phase) {
  return std::sin(phase) + 0.3f * std::sin(3.0f * phase);
}

// Two bright notes, the second higher and longer.
std::vector<float> Coin() {
  return Synth(0.28f, [](float t) {
    bool second = t >= 0.07f;
    float freq = second ? 1318.5f : 987.8f;
    float local = second ? t - 0.07f : t;
    return 0.28f * Bright(kTwoPi * freq * t) * Envelope(local, second ? 14.0f : 30.0f);
  });
}

// Noise that starts bright and turns dull as the water closes.
std::vector<float> Splash() {
  Noise noise;
  float low = 0.0f;
  return Synth(0.45f, [noise, low](float t) mutable {
    float cutoff = 0.6f * std::exp(-6.0f * t) + 0.04f;
    low += cutoff * (noise() - low);
    return 0.9f * low * Envelope(t, 7.0f);
  });
}

// Two quick low chomps.
std::vector<float> Bite() {
  Noise noise;
  return Synth(0.24f, [noise](float t) mutable {
    float local = t < 0.11f ? t : t - 0.12f;
    if (local < 0.0f) return 0.0f;
    float freq = 150.0f - 500.0f * local;
    float thud = std::sin(kTwoPi * freq * local);
    float click = local < 0.01f ? noise() * (1.0f - local / 0.01f) : 0.0f;
    return 0.5f * (thud + 0.5f * click) * Envelope(local, 25.0f);
  });
}

// A rising chord: two fish become one better one.
std::vector<float> Merge() {
  return Synth(0.4f, [](float t) {
    // The phase of a linear sweep from 440 Hz to 880 Hz over 0.4 s.
    float phase = kTwoPi * (440.0f * t + 550.0f * t * t);
    float chord = std::sin(phase) + 0.5f * std::sin(1.5f * phase) + 0.25f * std::sin(2.0f * phase);
    return 0.18f * chord * Envelope(t, 5.0f);
  });
}

std::vector<float> ButtonClick() {
  return Synth(0.06f, [](float t) { return 0.25f * std::sin(kTwoPi * 1200.0f * t) * Envelope(t, 70.0f); });
}

// SDL tries ALSA (directly and through sndio) when nothing else answers; without sound cards ALSA only
// fills stderr with complaints.
// "disk" and "dummy" never play to anyone, so SDL only uses them when named.
void SkipAlsaWithoutCards() {
  std::error_code error;
  if (std::getenv("SDL_AUDIODRIVER") || std::filesystem::exists("/dev/snd", error)) return;
  std::string drivers =
      SdlDriversWithout(SDL_GetNumAudioDrivers, SDL_GetAudioDriver, {"alsa", "sndio", "disk", "dummy"});
  SDL_SetHint(SDL_HINT_AUDIODRIVER, drivers.c_str());
}

}  // namespace

SoundPlayer::SoundPlayer(bool mute, DebugLog& log) {
  if (mute) {
    log.Write("sound: muted");
    return;
  }
  if (!Open(log)) return;
  clips_[static_cast<int>(Sound::Coin)] = Coin();
  clips_[static_cast<int>(Sound::Splash)] = Splash();
  clips_[static_cast<int>(Sound::Bite)] = Bite();
  clips_[static_cast<int>(Sound::Merge)] = Merge();
  clips_[static_cast<int>(Sound::Button)] = ButtonClick();
  SDL_PauseAudioDevice(device_, 0);
}

bool SoundPlayer::Open(DebugLog& log) {
  SkipAlsaWithoutCards();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log.Write(fmt::format("sound: off, no audio ({})", SDL_GetError()));
    return false;
  }
  audioStarted_ = true;
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 512;  // about 12 ms, so a sound follows its cause within a frame or so
  want.callback = &SoundPlayer::Fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    log.Write(fmt::format("sound: off, no audio device ({})", SDL_GetError()));
    return false;
  }
  log.Write(fmt::format("sound: on ({})", SDL_GetCurrentAudioDriver()));
  return true;
}

SoundPlayer::~SoundPlayer() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundPlayer::Play(Sound sound) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
  voices_.push_back(Voice{static_cast<int>(sound), 0});
  SDL_UnlockAudioDevice(device_);
}

void SoundPlayer::Fill(void* self, Uint8* stream, int bytes) {
  static_cast<SoundPlayer*>(self)->Mix(reinterpret_cast<float*>(stream),
                                       bytes / static_cast<int>(sizeof(float)));
}

// Runs on SDL's audio thread with the device locked.
void SoundPlayer::Mix(float* out, int samples) {
  std::fill(out, out + samples, 0.0f);
  for (Voice& voice : voices_) {
    const std::vector<float>& clip = clips_[voice.clip];
    size_t count = std::min(clip.size() - voice.next, static_cast<size_t>(samples));
    for (size_t i = 0; i < count; ++i) out[i] += clip[voice.next + i];
    voice.next += count;
  }
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [this](const Voice& v) { return v.next >= clips_[v.clip].size(); }),
                voices_.end());
  for (int i = 0; i < samples; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace finlines
