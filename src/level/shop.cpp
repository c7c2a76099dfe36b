#include "level/shop.h"

#include <fmt/format.h>

#include "level/game_events.h"
#include "level/game_manager.h"
#include "level/money.h"
#include "level/tank_spawn_area.h"

namespace finlines {

namespace {

constexpr int32_t kPriceStep = 10;
constexpr int32_t kLastIncomeUpgradeFrom =
    ButtonManager::kTopIncomeLevel - 1;  // upgrades are sold up to here
constexpr Vec3 kIncomePopupStart{0.0f, 0.45f, -1.93f};
constexpr Vec3 kIncomePopupEnd{0.0f, 0.45f, 2.22f};

}  // namespace

void ButtonManager::Start() {
  _gameManager = FindFirst<GameManager>();
}

void ButtonManager::Update() {
  SetText(AddFishMoneTXT, fmt::format("${}", AddFishPrice));
  SetText(IncomePriceTXT, fmt::format("${}", IncomePrice));
  if (IncomeShownAsMax()) SetText(IncomePriceTXT, "MAX");
}

void ButtonManager::AddFish() {
  // Drawn before the money check, so a refused press uses up the same random draws as a sale.
  Vec3 spawnAt = TankSpawnPoint(random());
  GameManager* game = _gameManager.get();
  if (!game || game->Money < AddFishPrice) return;
  Instantiate(FishPrefabs, spawnAt);
  game->Money = SaturatingSub(game->Money, AddFishPrice);
  // A tab killed right after the purchase would otherwise keep the money spent but not the fish; the
  // census save below still runs and writes the same counts again.
  game->SaveMoneyAndFishNumber();
  isAddBTNClick = true;
  Announce(*this, GameEvent::Bought);
  AddFishPrice = SaturatingAdd(AddFishPrice, kPriceStep);
  Invoke("ResetData", 0.2f);
}

void ButtonManager::Income() {
  GameManager* game = _gameManager.get();
  if (!game || game->Money < IncomePrice || IncomeValue > kLastIncomeUpgradeFrom) return;
  ShowIncomePopup();
  IncomeValue = SaturatingAdd(IncomeValue, 1);
  game->Money = SaturatingSub(game->Money, IncomePrice);
  settings().SetInt("money", game->Money);
  isIncomBTNClick = true;
  Announce(*this, GameEvent::Bought);
  IncomePrice = SaturatingAdd(IncomePrice, kPriceStep);
}

void ButtonManager::ShowIncomePopup() {
  SceneObject* popup = Instantiate(IncomeImage, kIncomePopupStart);
  if (!popup) return;
  popup->transform().Rotate(Vec3{1.0f, 0.0f, 0.0f}, 90.0f);
  // The move and the delayed removal both last one second, so change them together or the popup
  // vanishes mid-flight or lingers.
  tweens().Move(*popup, kIncomePopupEnd, 1.0f);
  Remove(*popup, 1.0f);
}

void ButtonManager::ResetData() {
  // Each purchase schedules its own call; the first to run drops the rest, so purchases at 0 s and
  // 0.1 s share one census at 0.2 s.
  CancelInvoke("ResetData");
  if (GameManager* game = GameManager::gManager.get()) game->SaveOnScreenFishNumber();
}

void ButtonManager::OnDestroy() {
  // A fish bought just before the scene closes is paid for; its save must not be dropped with the scene.
  FlushInvoke("ResetData");
}

void addFishBtn::Start() {
  btnManager = FindFirst<ButtonManager>();
  btn = GetComponent<Button>();
  if (Button* b = btn.get()) b->interactable = false;
}

void addFishBtn::Update() {
  Button* b = btn.get();
  const ButtonManager* shop = btnManager.get();
  const GameManager* game = GameManager::gManager.get();
  // With a handle empty the button keeps its last state, which is unpressable from Start() until
  // all three are found.
  if (b && shop && game) b->interactable = game->Money >= shop->AddFishPrice;
}

void addIncomBtn::Start() {
  btnManager = FindFirst<ButtonManager>();
  btn = GetComponent<Button>();
  if (Button* b = btn.get()) b->interactable = false;
}

void addIncomBtn::Update() {
  Button* b = btn.get();
  const ButtonManager* shop = btnManager.get();
  const GameManager* game = GameManager::gManager.get();
  if (b && shop && game) b->interactable = game->Money >= shop->IncomePrice;
}

}  // namespace finlines
