#pragma once
#include <optional>
#include <string>

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace finlines {

// What tells the two loaders apart.
struct LoaderRules {
  float openingTarget;    // fill fraction the opening fade heads for (above 1 the bar is full early)
  float openingDuration;  // seconds
  int32_t wrapLimit;      // the largest level number that opens its own scene
  int32_t pastLimitFrom;  // past the limit: a build index drawn from pastLimitFrom ..
  int32_t pastLimitTo;    // .. pastLimitTo - 1
};

// The scene flow: in the boot scene (build index 0) it opens the saved level behind a loading screen;
// in a level scene it serves the Next and replay buttons.
class LevelLoader : public Behaviour {
 public:
  ObjectRef loadingScreen;  // carries the progress bar image
  Handle<Label> loadingText;
  std::string sceneToLoad;
  int32_t currentSaveLevelNumber = 0;

  void Start();
  Task StartLoad();
  Task FadeLoadingScreen(float targetValue, float duration);
  void NextLevel();
  void ReloadLevel();

 protected:
  explicit LevelLoader(const LoaderRules& rules) : rules_(&rules) {}

 private:
  int32_t SceneOfLevel(int32_t levelNumber) const;
  std::optional<int32_t> ExistingLevelScene(int32_t buildIndex) const;
  Image* LoadingImage() const;
  void ShowPercent(float fill) const;

  std::string sceneName;
  const LoaderRules* rules_;
};

// The loader with a 3 s opening fade that fills the bar in its first half, and nine level scenes.
class Load_Level final : public LevelLoader {
 public:
  static const LoaderRules kRules;
  Load_Level() : LevelLoader(kRules) {}
};

// The loader with a 1 s opening fade and three level scenes.
class Loading final : public LevelLoader {
 public:
  static const LoaderRules kRules;
  Loading() : LevelLoader(kRules) {}
};

}  // namespace finlines
