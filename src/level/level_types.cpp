/*
 * Registers the level controller, the shop types and the goal bar, giving their fields and methods
 * the names and descriptions under which they are known outside the code. The level controller
 * also gets a validation function, which throws a FieldError naming the offending field when the
 * route bound, a list's length or a template is wrong. The level of a fish template is read from
 * its blueprint data, so no fish has to be created for the check. The helpers are local to this
 * file; RegisterLevelTypes is the way in from outside.
 */
#include "level/level_types.h"

#include <fmt/format.h>

#include <optional>

#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/goal_bar.h"
#include "level/shop.h"
#include "platform/scene_file.h"

namespace finlines {

namespace {

// Level 1 is not counted because its template has a field of its own, FishPrefabs. Index k of the
// level-up lists therefore stands for level k + 2.
constexpr size_t kLevelUpLevels = 6;  // levels 2 to 7

// The fishLevel a template gives its MergeScripts (the field's default when the template leaves it out);
// nullopt when the template's root carries no MergeScripts.
std::optional<int32_t> FishLevelOf(const Blueprint& fish) {
  // Looks at the root's own components only and answers from the first MergeScripts found there;
  // one on a child object does not count.
  for (const ComponentSpec& component : fish.root.components) {
    if (component.type != &TypeOf<MergeScripts>()) continue;
    // Takes the default from a fresh object, so a changed initial value in the class is followed
    // here without an edit.
    int32_t level = MergeScripts{}.fishLevel;
    for (const auto& [field, value] : component.values) {
      // The text must equal the name under which RegisterFishSelection registers the field; after
      // a rename there, the default would be reported for every template. A value that is not
      // stored as an integer, such as 2.0, is passed over and leaves the default in place.
      if (field->name == "fishLevel" && value.is_number_integer()) level = value.get<int32_t>();
    }
    return level;
  }
  return std::nullopt;
}

// Throws unless the template is present, carries a MergeScripts and has exactly the expected
// level. The order matters: the template is dereferenced only after the first test, and the level
// only after the second. The argument `where` is the field path that the error points to, such as
// LevelUpFish/3.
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

// The count has to match exactly: a shorter list would leave a level without its template, and a
// longer one would have entries that stand for no level.
void CheckSixEntries(size_t count, const char* field) {
  if (count != kLevelUpLevels)
    throw FieldError(fmt::format("expected {} entries (levels 2 to 7), got {}", kLevelUpLevels, count),
                     field);
}

// Stops at the first problem, since each failed check throws; further mistakes show up only once
// that one is corrected.
void CheckGameManager(const GameManager& game) {
  // The bound is exclusive: 2 allows route 1 alone and 4 allows routes 1 to 3, one for each of the
  // three handles. A value of 1 would leave no route to draw.
  if (game.maxWaypoint < 2 || game.maxWaypoint > 4)
    throw FieldError(
        fmt::format("expected 2, 3 or 4 (routes 1 to maxWaypoint - 1), got {}", game.maxWaypoint),
        "maxWaypoint");
  CheckFishTemplate(game.FishPrefabs, 1, "FishPrefabs");
  // Checking the length first means the loop below covers levels 2 to 7 without a gap: entry 0
  // must be a level-2 fish and entry 5 a level-7 fish.
  CheckSixEntries(game.LevelUpFish.size(), "LevelUpFish");
  for (size_t k = 0; k < game.LevelUpFish.size(); ++k)
    CheckFishTemplate(game.LevelUpFish[k], static_cast<int32_t>(k + 2), fmt::format("LevelUpFish/{}", k));
  CheckSixEntries(game.LvlUpFishIcon.size(), "LvlUpFishIcon");
  for (size_t k = 0; k < game.LvlUpFishIcon.size(); ++k) {
    // Icons only have to be present. They are not put through the fish check, so an icon template
    // needs no MergeScripts.
    if (!game.LvlUpFishIcon[k])
      throw FieldError(fmt::format("expected the level-{} icon template, got none", k + 2),
                       fmt::format("LvlUpFishIcon/{}", k));
  }
}

// SelectedFish, OnscreenFishs and objectOnscreen are not registered; taps fill the first and the
// census replaces the last every half second. Values given to Money and levelNumber last only
// until Start, which reads both from the store, and Start also sets isMPath and isGameComplete to
// false.
void RegisterGameManager() {
  RegisterType<GameManager>("GameManager")
      .Field("MoneyText", &GameManager::MoneyText,
             "label that shows \"$ \" and the money, rewritten every frame")
      .Field("NextBTNPriceTXT", &GameManager::NextBTNPriceTXT,
             "label that shows \"$ \" and the level price, rewritten every frame")
      .Field("Money", &GameManager::Money, "the player's money (read from the store at start)")
      .Field("maxWaypoint", &GameManager::maxWaypoint,
             "exclusive upper bound of the route a fish draws at the drop point (2, 3 or 4)")
      .Field("MoneyImage", &GameManager::MoneyImage, "the money icon on the screen; earnings pulse it")
      .Field("handel1", &GameManager::handel1, "the handle of route 1; it spins while a fish runs the route")
      .Field("handel2", &GameManager::handel2, "the handle of route 2")
      .Field("handel3", &GameManager::handel3, "the handle of route 3")
      .Field("SharkObject", &GameManager::SharkObject, "the shark; the danger indicators follow its position")
      .Field("LevelUpFish", &GameManager::LevelUpFish, "fish templates of levels 2 to 7 (six entries)")
      .Copies(kMostFishPerLevel)
      .Field("LvlUpFishIcon", &GameManager::LvlUpFishIcon,
             "level-up icons shown when a fish of level 2 to 7 is made (six entries)")
      .Field("GlowFX", &GameManager::GlowFX, "glow effect placed where two fish merge")
      .Field("Update_Text", &GameManager::Update_Text, "not used")
      .Field("fishCount", &GameManager::fishCount,
             "active fish at the last census (every 0.5 s); at 0 a level-1 fish is spawned")
      .Field("FishPrefabs", &GameManager::FishPrefabs,
             "the level-1 fish template, for the auto-spawn and the respawn of saved fish")
      .Copies(kMostFishPerLevel)
      .Field("isMerged", &GameManager::isMerged,
             "a pair of level-1 fish has merged in this scene (the tutorial reads it)")
      .Field("isMPath", &GameManager::isMPath, "not read")
      .Field("isMergeAgain", &GameManager::isMergeAgain, "not used")
      .Field("isGameComplete", &GameManager::isGameComplete,
             "the level is complete: set when Money reaches nextLvlPrice")
      .Field("nextLvlPrice", &GameManager::nextLvlPrice, "the money at which the level is complete")
      .Field("NextButton", &GameManager::NextButton, "the Next button, shown while the level is complete")
      .Field("MergePos", &GameManager::MergePos, "the point both fish of a pair jump to when they merge")
      .Field("pathsystem", &GameManager::pathsystem, "not read by this type")
      .Field("M_Path_1", &GameManager::M_Path_1, "not read")
      .Field("M_Path_2", &GameManager::M_Path_2, "not read")
      .Field("levelNumber", &GameManager::levelNumber,
             "the 1-based level number (read from the store at start)")
      .Field("attemptNum", &GameManager::attemptNum, "retry counter of the level")
      .Field("levelText", &GameManager::levelText,
             "label that shows \"Level \" and the level number, written at start")
      .Field("isGameStart", &GameManager::isGameStart, "not used")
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
      .Field("FishPrefabs", &ButtonManager::FishPrefabs, "the fish made by a purchase (a level-1 fish)")
      .Field("IncomeImage", &ButtonManager::IncomeImage, "popup shown when an income upgrade is bought")
      .Field("AddFishMoneTXT", &ButtonManager::AddFishMoneTXT,
             "label that shows \"$\" and the fish price, rewritten every frame")
      .Field("AddFishPrice", &ButtonManager::AddFishPrice, "price of the next fish; a shark bite halves it")
      .Field("IncomePriceTXT", &ButtonManager::IncomePriceTXT,
             "label that shows \"$\" and the income price, or \"MAX\" from income level 4")
      .Field("IncomePrice", &ButtonManager::IncomePrice, "price of the next income upgrade")
      .Field("IncomeValue", &ButtonManager::IncomeValue,
             "income level: earnings are multiplied by IncomeValue + 1 (by 6 from level 5)")
      .Field("isAddBTNClick", &ButtonManager::isAddBTNClick,
             "a fish has been bought in this scene (the tutorial reads it)")
      .Field("isIncomBTNClick", &ButtonManager::isIncomBTNClick,
             "an income upgrade has been bought in this scene (the tutorial reads it)")
      .Method("AddFish", &ButtonManager::AddFish)
      .Method("Income", &ButtonManager::Income)
      .Method("ResetData", &ButtonManager::ResetData);
  // The two button types are registered by name alone, with no fields or methods.
  RegisterType<addFishBtn>("addFishBtn");
  RegisterType<addIncomBtn>("addIncomBtn");
}

// Only the image is a registered field; the bar looks up the level controller itself in Start.
void RegisterGoalBar() {
  RegisterType<GoalBar>("GoalBar").Field(
      "fill", &GoalBar::fill,
      "image whose fill shows the money as a share of the level price (full once complete)");
}

}  // namespace

void RegisterLevelTypes() {
  RegisterGameManager();
  RegisterShop();
  RegisterGoalBar();
}

}  // namespace finlines
