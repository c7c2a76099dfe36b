#include "level/game_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "level/tank_spawn_area.h"
#include "platform/physics.h"

namespace finlines {

namespace {

constexpr float kCensusPeriod = 0.5f;
constexpr float kAutoSpawnPeriod = 3.0f;  // an empty tank gets a fish this often
constexpr float kColliderRefreshPeriod = 10.0f;

std::string Decimal(int32_t value) {
  return fmt::format("{}", value);
}

}  // namespace

void GameManager::Start() {
  engine().analytics().Initialize();
  isMPath = false;
  isGameComplete = false;
  _mergeScript = FindFirst<MergeScripts>();

  // The first passes run here, so they see the scene before the saved fish are respawned.
  StartTask(FishOnScreen());
  StartTask(GenaretAutioFish());
  StartTask(CheckPlayer());

  SetActive(NextButton, false);
  Money = ReadStored("money", 0, std::numeric_limits<int32_t>::max());
  // Below 1 is treated like the absent key: the level number starts again at 1.
  levelNumber = ReadStored("levelNumber", 0, std::numeric_limits<int32_t>::max());
  engine().attribution().TrackEvent("af_level", {{"af_level", Decimal(levelNumber)}});
  if (levelNumber == 0) settings().SetInt("levelNumber", 1);
  levelNumber = settings().GetInt("levelNumber");
  SetText(levelText, "Level " + Decimal(levelNumber));
  Log(Decimal(levelNumber));
  settings().SetInt("SavedLevelNumber", levelNumber);
  sceneLoaded = scene().buildIndex();
  settings().SetInt("currentSavedLevelNumber", sceneLoaded);
  gManager = this;
  engine().analytics().Progression(ProgressionStatus::Start, Decimal(levelNumber));
  LoadData();
}

// A damaged or hand-edited save may hold values the game never writes; they are used brought into range.
int32_t GameManager::ReadStored(std::string_view key, int32_t lowest, int32_t highest) {
  const int32_t stored = settings().GetInt(key);
  const int32_t used = std::clamp(stored, lowest, highest);
  if (used != stored)
    Log(fmt::format("{}: stored value {} is outside {}..{}; using {}", key, stored, lowest, highest, used));
  return used;
}

void GameManager::Update() {
  ShowLabels();
  if (Money >= nextLvlPrice) isGameComplete = true;
  if (SelectedFish.size() >= 2) CheckPair();
  ShowCompletion();
}

void GameManager::OnDestroy() {
  // Fish counted by a save that is still waiting (a purchase, a merge, a bite) would be lost when the
  // scene closes, so that save runs now.
  FlushInvoke("SaveOnScreenFishNumber");
}

void GameManager::ShowLabels() {
  SetText(MoneyText, "$ " + Decimal(Money));
  SetText(NextBTNPriceTXT, "$ " + Decimal(nextLvlPrice));
}

void GameManager::ShowCompletion() {
  SetActive(NextButton, isGameComplete);
  if (!isGameComplete || completionReported_) return;
  // Reported once: a report per frame would flood both services while the player looks at the button.
  completionReported_ = true;
  engine().attribution().TrackEvent("af_level", {{"af_level", Decimal(levelNumber)}});
  engine().analytics().Progression(ProgressionStatus::Complete, Decimal(levelNumber));
}

Task GameManager::FishOnScreen() {
  for (;;) {
    TakeCensus();
    co_await Seconds{kCensusPeriod};
  }
}

void GameManager::TakeCensus() {
  objectOnscreen = FindActiveWithTag(tagName);
  fishCount = static_cast<int32_t>(objectOnscreen.size());
}

Task GameManager::GenaretAutioFish() {
  for (;;) {
    if (fishCount <= 0) SpawnInTank(FishPrefabs);
    co_await Seconds{kAutoSpawnPeriod};
  }
}

SceneObject* GameManager::SpawnInTank(const TemplateRef& fish) {
  return Instantiate(fish, TankSpawnPoint(random()));
}

Task GameManager::CheckPlayer() {
  for (;;) {
    RefreshColliders();
    co_await Seconds{kColliderRefreshPeriod};
  }
}

void GameManager::RefreshColliders() {
  for (const ObjectRef& entry : objectOnscreen) {
    SceneObject* fish = entry.get();
    if (!fish) continue;  // removed since the census
    const CharacterController* actor = fish->GetComponent<CharacterController>();
    // Fish on their way to a route or running one keep their collider off, so a second drop-point
    // contact cannot start the route again.
    if (actor && (actor->isfollowPath || actor->setWayPoint != 0)) continue;
    if (BoxCollider* collider = fish->GetComponent<BoxCollider>()) collider->SetEnabled(true);
  }
}

}  // namespace finlines
