#pragma once

// Which sound effects a frame calls for, read from the scene alone so the game code needs no sound hooks.
// Header-only and free of SDL, so tests can run it on scenes built in code.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/engine.h"
#include "platform/render_data.h"
#include "platform/scene.h"
#include "platform/ui.h"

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

class SoundCues {
 public:
  // The sounds for what appeared or changed since the last call, each at most once, in Sound order.
  // A scene seen for the first time is taken as it stands: loading a level makes no noise.
  std::vector<Sound> Watch(Engine& engine) {
    if (!engine.hasScene()) {
      scene_ = nullptr;
      return {};
    }
    Scene& scene = engine.scene();
    Seen now = Look(scene);
    bool fresh = &scene != scene_ || AllGone(markers_);
    std::vector<Sound> cues = fresh ? std::vector<Sound>{} : Compare(now);
    scene_ = &scene;
    seen_ = std::move(now);
    PickMarkers(scene);
    return cues;
  }

 private:
  // What can make a sound, by component; keys are handle slots, so a reused slot reads as new.
  struct Seen {
    std::set<uint64_t> coins, splashes, glows;
    std::map<uint64_t, bool> eating;
    std::map<uint64_t, double> presses;
  };

  static constexpr size_t kMarkers = 8;

  // A replaced scene takes all its objects with it, and a new one may sit at the same address; the
  // oldest objects of a running scene hardly ever all go at once.
  static bool AllGone(const std::vector<ObjectRef>& markers) {
    if (markers.empty()) return false;
    for (const ObjectRef& marker : markers) {
      if (marker) return false;
    }
    return true;
  }

  void PickMarkers(Scene& scene) {
    markers_.clear();
    for (const auto& object : scene.objects()) {
      if (markers_.size() == kMarkers) break;
      markers_.push_back(ObjectRef(object.get()));
    }
  }

  static uint64_t Key(const Component& c) {
    return (static_cast<uint64_t>(c.slotIndex()) << 32) | c.slotGeneration();
  }

  static Seen Look(Scene& scene) {
    Seen seen;
    for (MeshRenderer* mesh : scene.FindAll<MeshRenderer>()) {
      if (mesh->enabled() && mesh->mesh == "coin") seen.coins.insert(Key(*mesh));
    }
    for (ParticleEffect* effect : scene.FindAll<ParticleEffect>()) {
      if (!effect->enabled()) continue;
      if (effect->kind == "splash" || effect->kind == "water") seen.splashes.insert(Key(*effect));
      if (effect->kind == "glow") seen.glows.insert(Key(*effect));
    }
    for (Animator* animator : scene.FindAll<Animator>()) {
      if (animator->enabled()) seen.eating[Key(*animator)] = animator->GetBool("isEat");
    }
    for (Button* button : scene.FindAll<Button>()) seen.presses[Key(*button)] = button->lastPressTime;
    return seen;
  }

  std::vector<Sound> Compare(const Seen& now) const {
    std::vector<Sound> cues;
    if (AnyNew(now.coins, seen_.coins)) cues.push_back(Sound::Coin);
    if (AnyNew(now.splashes, seen_.splashes)) cues.push_back(Sound::Splash);
    if (StartedEating(now.eating)) cues.push_back(Sound::Bite);
    if (AnyNew(now.glows, seen_.glows)) cues.push_back(Sound::Merge);
    if (Pressed(now.presses)) cues.push_back(Sound::Button);
    return cues;
  }

  static bool AnyNew(const std::set<uint64_t>& now, const std::set<uint64_t>& before) {
    for (uint64_t key : now) {
      if (!before.count(key)) return true;
    }
    return false;
  }

  bool StartedEating(const std::map<uint64_t, bool>& now) const {
    for (const auto& [key, eating] : now) {
      auto before = seen_.eating.find(key);
      if (eating && (before == seen_.eating.end() || !before->second)) return true;
    }
    return false;
  }

  bool Pressed(const std::map<uint64_t, double>& now) const {
    for (const auto& [key, time] : now) {
      auto before = seen_.presses.find(key);
      if (before != seen_.presses.end() && before->second != time) return true;
    }
    return false;
  }

  Seen seen_;
  const Scene* scene_ = nullptr;
  std::vector<ObjectRef> markers_;
};

}  // namespace finlines
