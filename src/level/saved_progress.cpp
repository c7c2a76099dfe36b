#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/money.h"

namespace finlines {

namespace {

constexpr int kLevels = 7;

std::string CountKey(int level) {
  return fmt::format("lvl{}Fish", level);
}

}  // namespace

std::set<std::string, std::less<>> SavedProgressKeys() {
  std::set<std::string, std::less<>> keys{"money", "levelNumber", "SavedLevelNumber",
                                          "currentSavedLevelNumber", "Attempt"};
  for (int level = 1; level <= kLevels; ++level) keys.insert(CountKey(level));
  return keys;
}

int32_t GameManager::*GameManager::CountField(int level) {
  static constexpr int32_t GameManager::*kFields[kLevels] = {
      &GameManager::lvl1Fish, &GameManager::lvl2Fish, &GameManager::lvl3Fish, &GameManager::lvl4Fish,
      &GameManager::lvl5Fish, &GameManager::lvl6Fish, &GameManager::lvl7Fish};
  if (level < 1 || level > kLevels) return nullptr;
  return kFields[level - 1];
}

int32_t GameManager::storedFishCount(int level) const {
  int32_t GameManager::*field = CountField(level);
  return field ? this->*field : 0;
}

const TemplateRef* GameManager::TemplateOfLevel(int level) const {
  if (level == 1) return &FishPrefabs;
  size_t index = static_cast<size_t>(level - 2);
  if (level < 2 || index >= LevelUpFish.size()) return nullptr;
  return &LevelUpFish[index];
}

void GameManager::LoadData() {
  for (int level = 1; level <= kLevels; ++level) {
    int32_t& count = this->*CountField(level);
    count = ReadStored(CountKey(level), 0, kMostFishPerLevel);
    // The scene (or the auto-spawn) already provides one level-1 fish, which the save counted.
    const int32_t toMake = level == 1 ? std::max(count - 1, 0) : count;
    const TemplateRef* fish = TemplateOfLevel(level);
    for (int32_t i = 0; fish && i < toMake; ++i) SpawnInTank(*fish);
  }
}

void GameManager::SaveOnScreenFishNumber() {
  CancelInvoke("SaveOnScreenFishNumber");
  WriteCensus({});
}

void GameManager::SaveMoneyAndFishNumber() {
  const StoreWrite money{"money", Money};
  WriteCensus({&money, 1});
}

// Counted in full before anything is written and written in one transaction with `alongside`, so the
// store never holds a half-finished census, nor money spent without the fish it bought.
void GameManager::WriteCensus(std::span<const StoreWrite> alongside) {
  std::array<int32_t, kLevels> counts{};
  for (const ObjectRef& entry : CensusForSave()) {
    const MergeScripts* selection = entry->GetComponent<MergeScripts>();
    if (!selection || selection->fishLevel < 1 || selection->fishLevel > kLevels) continue;
    int32_t& count = counts[static_cast<size_t>(selection->fishLevel - 1)];
    count = SaturatingAdd(count, 1);
  }
  std::array<std::string, kLevels> keys;
  std::vector<StoreWrite> writes(alongside.begin(), alongside.end());
  for (int level = 1; level <= kLevels; ++level) {
    const size_t i = static_cast<size_t>(level - 1);
    keys[i] = CountKey(level);
    writes.emplace_back(keys[i], counts[i]);
  }
  settings().SetInts(writes);
  for (int level = 1; level <= kLevels; ++level)
    this->*CountField(level) = settings().GetInt(keys[static_cast<size_t>(level - 1)]);
}

std::vector<ObjectRef> GameManager::CensusForSave() const {
  // Taken now rather than from the periodic census, which may be 0.5 s old: fish made since are counted,
  // and fish already on their way out (eaten, merged) are not.
  std::vector<ObjectRef> census;
  for (const ObjectRef& entry : FindActiveWithTag(tagName)) {
    if (!entry->removalPending()) census.push_back(entry);
  }
  return census;
}

}  // namespace finlines
