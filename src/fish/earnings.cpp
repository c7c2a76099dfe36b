// Earnings feedback of a route run: the money, the text popup, the coins, the icon pulse and the splash.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "level/game_events.h"
#include "level/game_manager.h"
#include "level/money.h"
#include "level/shop.h"

namespace finlines {
namespace {

constexpr Vec3 kTextFrom{0.06f, 0.178f, -0.15f};
constexpr Vec3 kTextTo{0.06f, 0.178f, 1.0f};
constexpr Vec3 kCoinFrom{0.12f, 0.249f, -0.21f};
constexpr Vec3 kCoinTo{-1.71f, 0.249f, 4.2f};
constexpr Vec3 kEarningSplash{0.071f, -0.348f, 0.154f};
constexpr float kRouteScale = 0.65f;
constexpr float kEarnAfter = 0.3f;         // into the route: the money is paid and the fish shrinks
constexpr float kShowEarningAfter = 0.4f;  // later again: the text, the icon pulse and the splash
constexpr float kCoinInterval = 0.09f;
constexpr float kPoll = 0.001f;

}  // namespace

std::optional<int32_t> IncomeMultiplier(int32_t incomeValue) {
  if (incomeValue < 0) return std::nullopt;
  return std::min(incomeValue, ButtonManager::kTopIncomeLevel) + 1;
}

Task CharacterController::WaterDropFX() {
  co_await Seconds{kEarnAfter};
  CollectEarning();
  tweens().Scale(gameObject(), kRouteScale, 0.01f);
  co_await Seconds{kShowEarningAfter};
  ShowEarningText();
  PulseMoneyIcon();
  Splash(kEarningSplash, 1.0f);
}

std::optional<int32_t> CharacterController::Earning() const {
  const ButtonManager* shop = _buttonManager.get();
  const MergeScripts* own = _mergescript.get();
  if (!shop || !own) return std::nullopt;
  std::optional<int32_t> multiplier = IncomeMultiplier(shop->IncomeValue);
  if (!multiplier) return std::nullopt;
  return ClampToInt32(int64_t{own->fishLevel} * *multiplier);
}

void CharacterController::CollectEarning() {
  GameManager* level = _gameManager.get();
  std::optional<int32_t> amount = Earning();
  if (!level || !amount) return;
  level->Money = SaturatingAdd(level->Money, *amount);
  settings().SetInt("money", level->Money);
  if (TextMesh* text = PlusText.get()) text->text = fmt::format("${}", *amount);
  MaxSpwanVal = *amount;
}

// The popup is a copy of the text as it stands now, gliding off on its own.
void CharacterController::ShowEarningText() const {
  const TextMesh* source = PlusText.get();
  if (!source) return;
  SceneObject& popup = scene().CreateObject(source->gameObject().name);
  popup.transform().localPosition = kTextFrom;
  popup.transform().localScale = source->transform().localScale;
  TextMesh& text = popup.AddComponent<TextMesh>();
  text.text = source->text;
  text.color = source->color;
  text.size = source->size;
  tweens().Move(popup, kTextTo, 0.7f);
  popup.transform().Rotate(Vec3{1.0f, 0.0f, 0.0f}, 90.0f);
  Remove(popup, 1.0f);
}

void CharacterController::PulseMoneyIcon() const {
  const GameManager* level = _gameManager.get();
  SceneObject* icon = level ? level->MoneyImage.get() : nullptr;
  if (!icon) return;
  ObjectRef iconRef(icon);
  tweens().Scale(*icon, 1.5f, 0.15f).OnComplete([iconRef] {
    if (SceneObject* i = iconRef.get()) i->scene().tweens().Scale(*i, 1.0f, 0.15f);
  });
}

Task CharacterController::MoneyImageSpwan() {
  for (;;) {
    if (MinSpwanValue < MaxSpwanVal) {
      co_await Seconds{kCoinInterval};
      // The route may have ended during the wait; its owed coins are dropped.
      if (MinSpwanValue < MaxSpwanVal) SpawnCoin();
    }
    co_await Seconds{kPoll};
  }
}

void CharacterController::SpawnCoin() {
  ++MinSpwanValue;
  SceneObject* coin = Instantiate(MoneyImage, kCoinFrom);
  if (!coin) return;
  Announce(*this, GameEvent::Earned);
  coin->transform().Rotate(Vec3{1.0f, 0.0f, 0.0f}, 90.0f);
  tweens().Move(*coin, kCoinTo, 0.7f);
  tweens().Scale(*coin, 0.07f, 0.7f);
  Remove(*coin, 2.0f);
}

}  // namespace finlines
