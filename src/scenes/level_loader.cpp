#include "scenes/level_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "level/game_manager.h"

namespace finlines {

const LoaderRules Load_Level::kRules{2.0f, 3.0f, 9, 1, 9};
const LoaderRules Loading::kRules{1.0f, 1.0f, 3, 2, 3};

namespace {

constexpr int32_t kFirstLevelScene = 1;
constexpr float kClosingFadeSeconds = 1.0f;

int32_t PlusOne(int32_t n) {
  return n == std::numeric_limits<int32_t>::max() ? n : n + 1;
}

}  // namespace

void LevelLoader::Start() {
  if (scene().buildIndex() != 0) return;
  currentSaveLevelNumber = settings().GetInt("currentSavedLevelNumber");
  if (currentSaveLevelNumber != 0) {
    Log(fmt::format("currentSavedLevelNumber {}", currentSaveLevelNumber));
  } else {
    currentSaveLevelNumber = kFirstLevelScene;
    Log(fmt::format("currentSavedLevelNumber{}", currentSaveLevelNumber));
  }
  std::optional<int32_t> scene = ExistingLevelScene(currentSaveLevelNumber);
  if (!scene) return;
  currentSaveLevelNumber = *scene;
  StartTask(StartLoad());
}

Task LevelLoader::StartLoad() {
  SetActive(loadingScreen, true);
  co_await FadeLoadingScreen(rules_->openingTarget, rules_->openingDuration);
  std::shared_ptr<const SceneLoad> load = engine().LoadSceneAsync(currentSaveLevelNumber);
  while (!load->done) co_await NextFrame{};
  // The new scene replaces this one at the end of the frame, which ends this task with it.
  co_await FadeLoadingScreen(0.0f, kClosingFadeSeconds);
  SetActive(loadingScreen, false);
}

// Every fade starts from an empty bar, whatever the bar shows when it begins.
Task LevelLoader::FadeLoadingScreen(float targetValue, float duration) {
  const float startValue = 0.0f;
  float elapsed = 0.0f;
  for (;;) {
    Image* image = LoadingImage();
    if (!(elapsed < duration)) {
      if (image) image->SetFillAmount(targetValue);
      co_return;
    }
    float factor = std::clamp(elapsed / duration, 0.0f, 1.0f);
    float fill = startValue + (targetValue - startValue) * factor;
    if (image) {
      image->SetFillAmount(fill);
      fill = image->fillAmount();
    }
    ShowPercent(std::clamp(fill, 0.0f, 1.0f));
    elapsed += deltaTime();
    co_await NextFrame{};
  }
}

void LevelLoader::NextLevel() {
  GameManager* level = GameManager::gManager.get();
  if (!level) return;  // pressed before the level controller has started
  // The next scene is read before anything is stored for it: one that does not open stores nothing.
  const int32_t number = PlusOne(level->levelNumber);
  if (std::optional<int32_t> next = ExistingLevelScene(SceneOfLevel(number))) engine().LoadScene(*next);
  settings().SetInt("levelNumber", number);
  level->levelNumber = settings().GetInt("levelNumber");
  settings().SetInt("Attempt", 0);
}

void LevelLoader::ReloadLevel() {
  GameManager* level = GameManager::gManager.get();
  if (!level) return;
  if (std::optional<int32_t> same = ExistingLevelScene(scene().buildIndex())) engine().LoadScene(*same);
  settings().SetInt("Attempt", PlusOne(level->attemptNum));
  level->attemptNum = settings().GetInt("Attempt");
}

// The level number keeps counting past the wrap limit; only the choice of scene repeats.
int32_t LevelLoader::SceneOfLevel(int32_t levelNumber) const {
  if (levelNumber <= rules_->wrapLimit) return levelNumber;
  return random().Range(rules_->pastLimitFrom, rules_->pastLimitTo);
}

// An old save or a hand-edited store may name a scene the game does not have: the highest level scene
// below it is opened instead, at least level 1. Empty only when the game has no level scene at all.
std::optional<int32_t> LevelLoader::ExistingLevelScene(int32_t buildIndex) const {
  if (buildIndex >= kFirstLevelScene && engine().HasBuildIndex(buildIndex)) return buildIndex;
  // Searched in 64 bits and from no lower than level 1, so INT32_MIN cannot wrap round to the top.
  const int64_t highest = std::max<int64_t>(kFirstLevelScene, engine().sceneCount() - 1);
  auto below = static_cast<int32_t>(std::clamp<int64_t>(int64_t(buildIndex) - 1, kFirstLevelScene, highest));
  while (below > kFirstLevelScene && !engine().HasBuildIndex(below)) --below;
  if (!engine().HasBuildIndex(below)) {
    Log(fmt::format("no scene with build index {} and no level scene to open instead", buildIndex));
    return std::nullopt;
  }
  Log(fmt::format("no scene with build index {}; opening build index {} instead", buildIndex, below));
  return below;
}

Image* LevelLoader::LoadingImage() const {
  SceneObject* screen = loadingScreen.get();
  return screen ? screen->GetComponent<Image>() : nullptr;
}

// floor(f x 101) reaches 100 shortly before a full bar; a full bar would read 101, so it stops at 100.
void LevelLoader::ShowPercent(float fill) const {
  Label* label = loadingText.get();
  if (!label) return;
  int percent = std::min(100, static_cast<int>(std::floor(fill * 101.0f)));
  label->text = fmt::format("{}%", percent);
}

}  // namespace finlines
