#include "level/level_types.h"

#include <fmt/format.h>

#include <optional>

#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/scene_file.h"

namespace finlines {

namespace {

constexpr size_t kLevelUpLevels = 6;  // levels 2 to 7

// The fishLevel a template gives its MergeScripts (the field's default when the template leaves it out);
// nullopt when the template's root carries no MergeScripts.
std::optional<int32_t> FishLevelOf(const Blueprint& fish) {
  for (const ComponentSpec& component : fish.root.components) {
    if (component.type != &TypeOf<MergeScripts>()) continue;
    int32_t level = MergeScripts{}.fishLevel;
    for (const auto& [field, value] : component.values) {
      if (field->name == "fishLevel" && value.is_number_integer()) level = value.get<int32_t>();
    }
    return level;
  }
  return std::nullopt;
}

void CheckFishTemplate(const TemplateRef& fish, int32_t level, const std::string& where) {
  if (!fish) throw FieldError(fmt::format("expected the level-{} fish template, got none", level), where);
  std::optional<int32_t> found = FishLevelOf(*fish);
  if (!found)
    throw FieldError(
        fmt::format("template \"#{}\" has no MergeScripts, so it is no level-{} fish", fish->name, level),
        where);
  if (*found != level)
    throw FieldError(
        fmt::format("template \"#{}\" is a level-{} fish, expected level {}", fish->name, *found, level),
        where);
}

void CheckSixEntries(size_t count, const char* field) {
  if (count != kLevelUpLevels)
    throw FieldError(fmt::format("expected {} entries (levels 2 to 7), got {}", kLevelUpLevels, count),
                     field);
}

void CheckGameManager(const GameManager& game) {
  if (game.maxWaypoint < 2 || game.maxWaypoint > 4)
    throw FieldError(
        fmt::format("expected 2, 3 or 4 (routes 1 to maxWaypoint - 1), got {}", game.maxWaypoint),
        "maxWaypoint");
  CheckFishTemplate(game.FishPrefabs, 1, "FishPrefabs");
  CheckSixEntries(game.LevelUpFish.size(), "LevelUpFish");
  for (size_t k = 0; k < game.LevelUpFish.size(); ++k)
    CheckFishTemplate(game.LevelUpFish[k], static_cast<int32_t>(k + 2), fmt::format("LevelUpFish/{}", k));
  CheckSixEntries(game.LvlUpFishIcon.size(), "LvlUpFishIcon");
  for (size_t k = 0; k < game.LvlUpFishIcon.size(); ++k) {
    if (!game.LvlUpFishIcon[k])
      throw FieldError(fmt::format("expected the level-{} icon template, got none", k + 2),
                       fmt::format("LvlUpFishIcon/{}", k));
  }
}

void RegisterGameManager() {
  RegisterType<GameManager>("GameManager")
      .Field("MoneyText", &GameManager::MoneyText)
      .Field("NextBTNPriceTXT", &GameManager::NextBTNPriceTXT)
      .Field("Money", &GameManager::Money)
      .Field("maxWaypoint", &GameManager::maxWaypoint)
      .Field("MoneyImage", &GameManager::MoneyImage)
      .Field("handel1", &GameManager::handel1)
      .Field("handel2", &GameManager::handel2)
      .Field("handel3", &GameManager::handel3)
      .Field("SharkObject", &GameManager::SharkObject)
      .Field("LevelUpFish", &GameManager::LevelUpFish)
      .Field("LvlUpFishIcon", &GameManager::LvlUpFishIcon)
      .Field("GlowFX", &GameManager::GlowFX)
      .Field("Update_Text", &GameManager::Update_Text)
      .Field("fishCount", &GameManager::fishCount)
      .Field("FishPrefabs", &GameManager::FishPrefabs)
      .Field("isMerged", &GameManager::isMerged)
      .Field("isMPath", &GameManager::isMPath)
      .Field("isMergeAgain", &GameManager::isMergeAgain)
      .Field("isGameComplete", &GameManager::isGameComplete)
      .Field("nextLvlPrice", &GameManager::nextLvlPrice)
      .Field("NextButton", &GameManager::NextButton)
      .Field("MergePos", &GameManager::MergePos)
      .Field("pathsystem", &GameManager::pathsystem)
      .Field("M_Path_1", &GameManager::M_Path_1)
      .Field("M_Path_2", &GameManager::M_Path_2)
      .Field("levelNumber", &GameManager::levelNumber)
      .Field("attemptNum", &GameManager::attemptNum)
      .Field("levelText", &GameManager::levelText)
      .Field("isGameStart", &GameManager::isGameStart)
      .Method("LoadData", &GameManager::LoadData)
      .Method("SaveOnScreenFishNumber", &GameManager::SaveOnScreenFishNumber)
      .Method("FishOnScreen", &GameManager::FishOnScreen)
      .Method("GenaretAutioFish", &GameManager::GenaretAutioFish)
      .Method("CheckPlayer", &GameManager::CheckPlayer)
      .Method("CallFishForPath", &GameManager::CallFishForPath)
      .Method("UnlockLVL2", &GameManager::UnlockLVL2)
      .Method("UnlockLVL3", &GameManager::UnlockLVL3)
      .Method("UnlockLVL4", &GameManager::UnlockLVL4)
      .Method("UnlockLVL5", &GameManager::UnlockLVL5)
      .Method("UnlockLVL6", &GameManager::UnlockLVL6)
      .Method("UnlockLVL7", &GameManager::UnlockLVL7)
      .Method("LevelUpdateFish", &GameManager::LevelUpdateFish)
      .Validate(CheckGameManager);
}

void RegisterShop() {
  RegisterType<ButtonManager>("ButtonManager")
      .Field("FishPrefabs", &ButtonManager::FishPrefabs)
      .Field("IncomeImage", &ButtonManager::IncomeImage)
      .Field("AddFishMoneTXT", &ButtonManager::AddFishMoneTXT)
      .Field("AddFishPrice", &ButtonManager::AddFishPrice)
      .Field("IncomePriceTXT", &ButtonManager::IncomePriceTXT)
      .Field("IncomePrice", &ButtonManager::IncomePrice)
      .Field("IncomeValue", &ButtonManager::IncomeValue)
      .Field("isAddBTNClick", &ButtonManager::isAddBTNClick)
      .Field("isIncomBTNClick", &ButtonManager::isIncomBTNClick)
      .Method("AddFish", &ButtonManager::AddFish)
      .Method("Income", &ButtonManager::Income)
      .Method("ResetData", &ButtonManager::ResetData);
  RegisterType<addFishBtn>("addFishBtn");
  RegisterType<addIncomBtn>("addIncomBtn");
}

}  // namespace

void RegisterLevelTypes() {
  RegisterGameManager();
  RegisterShop();
}

}  // namespace finlines
