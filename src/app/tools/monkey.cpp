/*
 * Plays the game with weighted random gestures and checks after each frame that money, stored fish
 * counts and the number of live things still add up. RunMonkey installs MonkeyInput as the
 * engine's input source and calls MonkeyChecker::AfterFrame until the time is up or a violation
 * ends the run. The checker works by difference: it keeps what it last saw of the fish, the shop
 * and the money, and looks for purchases and earnings that explain the new amount. The order
 * within a frame matters: observe the fish, judge the money, then forget the fish that vanished.
 */
#include "app/tools/monkey.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "app/session.h"
#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/runner.h"
#include "platform/scene.h"
#include "shark/shark_feeding.h"

namespace finlines {
namespace {

// Must equal the length of Counts in the header, which LiveFish and StoredFish index with level -
// 1.
constexpr int kLevels = 7;
constexpr int32_t kPriceStep = 10;
// PossibleEarnings doubles its list for each such fish, so eight of them already give 256 sums to
// try against every fish cost.
constexpr size_t kMostPossibleEarnings = 8;  // subsets of more vanished fish are not worth trying

struct NamedWeight {
  const char* name;
  float weight;
};
// Next is clickable only once the level is complete; replay restarts the level, so it stays rare.
constexpr NamedWeight kButtons[] = {
    {"AddFishButton", 0.35f}, {"IncomeButton", 0.30f}, {"NextButton", 0.30f}, {"ReplayButton", 0.05f}};

// A level scene whose controller exists but has not started yet takes no input, so that nothing is
// bought before the checker has seen the level's starting money.
bool TakesInput(Engine& engine) {
  if (!engine.hasScene()) return false;
  const GameManager* game = engine.scene().FindFirst<GameManager>();
  // A scene without a GameManager takes input at once. With one, gManager has to point at this
  // scene's own instance; while it is empty or refers to another, input waits.
  return !game || GameManager::gManager.get() == game;
}

// The slot index fills the upper 32 bits and the generation the lower ones, so a slot reused under
// another generation counts as a different fish.
uint64_t KeyOf(const CharacterController& actor) {
  return (uint64_t{actor.slotIndex()} << 32) | actor.slotGeneration();
}

// 0 stands for a fish without MergeScripts. It lies outside 1 to kLevels, so the counts and the
// stale allowance pass over it.
int32_t LevelOf(const SceneObject& fish) {
  const MergeScripts* selection = fish.GetComponent<MergeScripts>();
  return selection ? selection->fishLevel : 0;
}

// Caps the upper end only. A negative value passes through, so that CheckFrameMoney can still see
// and report money below zero.
int32_t Saturated(int64_t value) {
  return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

// n purchases at a price that starts at `price` and rises by the step after each.
int64_t CostOf(int64_t n, int64_t price) {
  // The sum of price, price + 10 and so on: three purchases from 50 cost 50 + 60 + 70, here 3 * 50
  // + 10 * 3 * 2 / 2 = 180.
  return n * price + kPriceStep * n * (n - 1) / 2;
}

}  // namespace

// --- the input ---

MonkeyInput::MonkeyInput(uint64_t seed) : random_(seed) {}

// At most one gesture runs at a time, and a new one starts only once the pause after the last has
// passed. A gesture interrupted by a scene that takes no input is kept; its progress follows
// engine time, so its next step may already be its last.
void MonkeyInput::Poll(InputState& state, Engine& engine) {
  BeginInputFrame(state);
  state.touches.clear();
  if (!TakesInput(engine)) return;
  if (gesture_) {
    Continue(state, engine);
    return;
  }
  if (engine.clock().Reached(nextAt_)) Begin(state, engine);
}

// One draw picks the kind: below 0.45 a drag, to 0.6 a tap, to 0.7 a press, to 0.8 a finger move,
// the rest a button click. With no fish to aim at, the first two branches fail and their share
// falls to the press, which then takes 70%.
void MonkeyInput::Begin(InputState& state, Engine& engine) {
  ++gestures_;
  float pick = Uniform(0.0f, 1.0f);
  Gesture g;
  g.start = engine.time();
  // The search draws a random number of its own, so it runs only for picks that can use a fish.
  // Moving it would change what a given seed plays.
  std::optional<Vec2> fish = pick < 0.6f ? FishOnScreen(engine) : std::nullopt;
  if (pick < 0.45f && fish) {
    g.kind = Kind::DragFish;
    g.from = *fish;
    // Seven drags in ten aim at the drop point. The others, and those for which no drop point can
    // be placed on screen, end at a random point.
    std::optional<Vec2> drop = Chance(0.7f) ? DropPointOnScreen(engine) : std::nullopt;
    g.to = drop ? *drop : RandomScreenPoint(engine);
    g.seconds = Uniform(0.2f, 1.5f);
    g.finger = Chance(0.5f);
  } else if (pick < 0.6f && fish) {
    g.kind = Kind::TapFish;
    // The duration stays 0, so the first Continue has already arrived and lifts the pointer.
    g.from = g.to = *fish;
  } else if (pick < 0.7f) {
    g.kind = Kind::Press;
    g.from = RandomScreenPoint(engine);
    g.to = Chance(0.5f) ? RandomScreenPoint(engine) : g.from;
    g.seconds = Uniform(0.0f, 0.6f);
  } else if (pick < 0.80f) {
    g.kind = Kind::Fingers;
    g.from = RandomScreenPoint(engine);
    g.to = RandomScreenPoint(engine);
    g.seconds = Uniform(0.05f, 0.8f);
    g.finger = true;
  } else {
    // A click is complete within this frame, so no gesture is stored. The pause must be set here,
    // because Continue, which sets it for the other kinds, will not run.
    ClickButton(state);
    nextAt_ = engine.time() + Uniform(0.05f, 0.6f);
    return;
  }
  if (g.kind == Kind::Fingers) {
    // This finger has id 1 and leaves the pointer alone; id 0 belongs to the touch that follows
    // the pointer.
    state.touches.push_back(Touch{1, TouchPhase::Began, g.from});
  } else {
    Press(state, g.from, g.finger);
  }
  gesture_ = g;
}

// Moves along a straight line by elapsed time: 0.3 s into a 1.2 s drag the fraction is 0.25. On
// arrival the fraction is exactly 1, so the gesture ends on its target even when the frame falls
// later than the planned end.
void MonkeyInput::Continue(InputState& state, Engine& engine) {
  Gesture& g = *gesture_;
  double elapsed = engine.time() - g.start;
  // The epsilon accepts a frame that rounding left just short of the end. Gestures without a
  // duration arrive at once, so the division below runs only with seconds above 0.
  bool arrived = g.seconds <= 0.0 || elapsed + kTimeEpsilon >= g.seconds;
  float fraction = arrived ? 1.0f : static_cast<float>(elapsed / g.seconds);
  Vec2 at = g.from + (g.to - g.from) * fraction;
  if (g.kind == Kind::Fingers) {
    state.touches.push_back(Touch{1, arrived ? TouchPhase::Ended : TouchPhase::Moved, at});
  } else {
    state.pointer.position = at;
    // Must come before Release, which turns the last touch in the list into the Ended one.
    if (g.finger) state.touches.push_back(Touch{0, TouchPhase::Moved, at});
    if (arrived) Release(state, g.finger);
  }
  if (!arrived) return;
  gesture_.reset();
  nextAt_ = engine.time() + Uniform(0.05f, 0.6f);
}

void MonkeyInput::Press(InputState& state, Vec2 at, bool finger) {
  state.pointer.position = at;
  state.pointer.wentDown = true;
  state.pointer.held = true;
  if (finger) state.touches.push_back(Touch{0, TouchPhase::Began, at});
}

// With finger set, the last touch of this frame must be the one that follows the pointer. Changing
// its phase gives the finger one event in the frame instead of a Moved and an Ended.
void MonkeyInput::Release(InputState& state, bool finger) {
  state.pointer.held = false;
  state.pointer.wentUp = true;
  if (finger) state.touches.back().phase = TouchPhase::Ended;
}

// Walks the table and takes each weight off the draw until one covers it. A draw of 0.5 passes
// AddFishButton, leaves 0.15 and lands on IncomeButton. The weights add up to 1, so each is that
// button's share.
void MonkeyInput::ClickButton(InputState& state) {
  float pick = Uniform(0.0f, 1.0f);
  for (const NamedWeight& button : kButtons) {
    if (pick < button.weight) {
      state.buttonClicks.push_back(button.name);
      return;
    }
    pick -= button.weight;
  }
  // Rounding in the subtractions can leave a draw close to 1 that no weight covers; the first
  // button takes it.
  state.buttonClicks.push_back(kButtons[0].name);
}

std::optional<Vec2> MonkeyInput::FishOnScreen(Engine& engine) {
  Camera* camera = engine.scene().mainCamera();
  std::vector<ObjectRef> fish = engine.scene().FindActiveWithTag("fish");
  if (!camera || fish.empty()) return std::nullopt;
  // This needs Range to leave out its upper bound, since size() is one past the last index.
  SceneObject* chosen = fish[static_cast<size_t>(random_.Range(0, static_cast<int32_t>(fish.size())))].get();
  Vec3 screen = camera->WorldToScreenPoint(chosen->transform().position());
  // Only the depth is tested: a point at or behind the camera plane is refused, one beyond the
  // screen's edges is not.
  if (screen.z <= 0.0f) return std::nullopt;
  return Vec2{screen.x, screen.y};
}

std::optional<Vec2> MonkeyInput::DropPointOnScreen(Engine& engine) const {
  Camera* camera = engine.scene().mainCamera();
  SceneObject* drop = engine.scene().FindByName("DropPoint");
  if (!camera || !drop) return std::nullopt;
  Vec3 screen = camera->WorldToScreenPoint(drop->transform().position());
  if (screen.z <= 0.0f) return std::nullopt;
  return Vec2{screen.x, screen.y};
}

Vec2 MonkeyInput::RandomScreenPoint(const Engine& engine) {
  // Braced initializers are evaluated left to right, so x is drawn before y whatever the compiler,
  // and a seed repeats its points.
  return Vec2{Uniform(0.0f, engine.screenSize.x), Uniform(0.0f, engine.screenSize.y)};
}

// --- the checker ---

MonkeyChecker::MonkeyChecker(int32_t startMoney, MonkeyLimits limits) : limits_(limits), money_(startMoney) {}

void MonkeyChecker::AfterFrame(Engine& engine) {
  if (violation_ || !engine.hasScene()) return;
  Scene& scene = engine.scene();
  GameManager* game = GameManager::gManager.get();
  if (!game || &game->scene() != &scene) return;  // no level running (the boot scene, a level not started)
  // A controller other than the last one seen means a level start, whatever the scene's build
  // index. Its money is checked against the carried amount, not against purchases.
  if (!game_.refersTo(game)) {
    StartLevel(scene, *game);
  } else {
    CheckFrameMoney(scene, *game);
  }
  if (!violation_) CheckEverySecond(scene, *game);
}

// Checks the carried money and the respawned fish, and in between replaces everything remembered
// of the old level with a baseline of the new one. The possible earnings must be taken first,
// since they come from the old fish entries. ForgetVanished left those marked as not seen, so each
// fish that still owed an earning may have been paid.
void MonkeyChecker::StartLevel(Scene& scene, GameManager& game) {
  ++levelStarts_;
  // The last frame of the previous level may have paid a fish that was leaving with the scene.
  std::vector<int64_t> carried = PossibleEarnings();
  bool matched = false;
  // With 100 carried over and a level-3 fish still owing at multiplier 2, both 100 and 106 are
  // accepted.
  for (int64_t possible : carried) matched = matched || Saturated(money_ + possible) == game.Money;
  if (!matched) {
    Fail(scene.engine(), fmt::format("the level started with money {}, but the store held {} when the last "
                                     "level ended",
                                     game.Money, money_));
    return;
  }
  earned_ += game.Money - money_;
  money_ = game.Money;
  game_ = &game;
  fish_.clear();
  int bites = 0;
  int32_t earned = 0;
  // The map is empty, so each fish is new and adds neither earnings nor bites; the call only
  // records the baseline.
  ObserveFish(scene, earned, bites);
  for (auto& [key, fish] : fish_) fish.seen = false;  // so the next frame tells the vanished ones apart
  shop_.reset();
  if (const ButtonManager* shop = scene.FindFirst<ButtonManager>())
    shop_ = ShopSeen{shop->AddFishPrice, shop->IncomePrice, shop->IncomeValue};
  lastCensus_.reset();
  lastQuiet_ = false;
  // The respawn rebuilds the level from the stored counts.
  std::string problem = CompareCounts(StoredFish(scene), LiveFish(scene));
  if (!problem.empty()) Fail(scene.engine(), "at the level start " + problem);
  // Cleared only after the comparison: the store may still count fish merged away at the end of
  // the last level, and the old allowance is what accepts them.
  staleAllowance_ = {};
}

// Tries each possible fish cost with each possible unseen earning until one pair explains the new
// money. With 100 before, one fish bought at 50 and 6 earned, 56 fits. The first match is booked;
// several may fit, as bites and last-moment earnings cannot always be seen.
void MonkeyChecker::CheckFrameMoney(Scene& scene, GameManager& game) {
  int32_t earned = 0;
  int bites = 0;
  ObserveFish(scene, earned, bites);
  const ButtonManager* shop = scene.FindFirst<ButtonManager>();
  ShopSeen now = shop ? ShopSeen{shop->AddFishPrice, shop->IncomePrice, shop->IncomeValue} : ShopSeen{};
  // Updated before PossibleEarnings uses it. An income value without a multiplier counts as 0.
  if (shop) lastMultiplier_ = IncomeMultiplier(shop->IncomeValue).value_or(0);
  std::optional<int64_t> income = IncomeSpending(scene, now);
  std::vector<int64_t> fishCosts = FishSpending(scene, now, bites + UnseenBites());
  if (!income || fishCosts.empty()) return;
  std::vector<int64_t> possible = PossibleEarnings();
  // Only now, because UnseenBites and PossibleEarnings above read the vanished entries and seen
  // flags that this call removes.
  ForgetVanished(scene, game);
  if (shop) shop_ = now;

  for (int64_t fishCost : fishCosts) {
    for (int64_t extra : possible) {
      int64_t raw = int64_t{money_} - *income - fishCost + earned + extra;
      // The sum is made in 64 bits and capped before comparing: 2147483640 plus 20 has to show as
      // 2147483647.
      if (Saturated(raw) != game.Money) continue;
      // Once capped, start money plus earnings minus spending may exceed the money held; Summary
      // marks such a run.
      saturated_ = saturated_ || raw > INT32_MAX;
      spent_ += *income + fishCost;
      earned_ += earned + extra;
      money_ = game.Money;
      if (money_ < 0) Fail(scene.engine(), fmt::format("money is negative: {}", money_));
      return;
    }
  }
  // No pair fits. The message names the fish cost with the fewest halvings, though the others were
  // tried as well.
  Fail(scene.engine(),
       fmt::format(
           "money went from {} to {} in one frame, but the purchases seen cost {} (income {}, fish {}) "
           "and the earnings seen were {}",
           money_, game.Money, *income + fishCosts.front(), *income, fishCosts.front(), earned));
}

// Counts upgrades by the rise of the income value and requires exactly one price step for each:
// from value 2 and price 30 to value 4 the price must be 50, and the cost is 30 + 40 = 70. Without
// an earlier shop the cost is 0; nothing is returned once a mismatch has been reported.
std::optional<int64_t> MonkeyChecker::IncomeSpending(Scene& scene, const ShopSeen& now) {
  if (!shop_) return 0;
  int64_t upgrades = int64_t{now.incomeValue} - shop_->incomeValue;
  int64_t expectedPrice = shop_->incomePrice + kPriceStep * upgrades;
  if (upgrades < 0 || now.incomePrice != expectedPrice) {
    Fail(scene.engine(),
         fmt::format("the income level went from {} to {} and its price from {} to {}", shop_->incomeValue,
                     now.incomeValue, shop_->incomePrice, now.incomePrice));
    return std::nullopt;
  }
  return CostOf(upgrades, shop_->incomePrice);
}

// Lists what the fish bought in this frame may have cost, one entry for each number of bites that
// fits. If the price is 40 before and after and one bite is possible, either nothing happened (0),
// or a bite halved it to 20 and two purchases followed (20 + 30 = 50). Halving drops the
// remainder, so 25 becomes 12. An empty list means the violation has been reported.
std::vector<int64_t> MonkeyChecker::FishSpending(Scene& scene, const ShopSeen& now, int bites) {
  if (!shop_) return {0};
  std::vector<int64_t> costs;
  int32_t halved = shop_->addFishPrice;
  for (int h = 0; h <= bites; ++h, halved /= 2) {
    int64_t rise = int64_t{now.addFishPrice} - halved;
    if (rise >= 0 && rise % kPriceStep == 0) costs.push_back(CostOf(rise / kPriceStep, halved));
  }
  if (costs.empty())
    Fail(scene.engine(), fmt::format("the fish price went from {} to {}, which neither purchases nor the {} "
                                     "bite(s) of the frame explain",
                                     shop_->addFishPrice, now.addFishPrice, bites));
  return costs;
}

// Compares each living fish with its entry from the last frame, then overwrites the entry. A fish
// met for the first time only sets its baseline. The seen flags are set but not reset here, so
// they must be cleared between two calls.
void MonkeyChecker::ObserveFish(Scene& scene, int32_t& earned, int& bites) {
  for (CharacterController* actor : scene.FindAll<CharacterController>()) {
    SceneObject& fish = actor->gameObject();
    auto [entry, isNew] = fish_.try_emplace(KeyOf(*actor));
    FishSeen& seen = entry->second;
    if (!isNew) {
      // A payment stays visible in MaxSpwanVal for several frames and must count once: 0, 6, 6
      // adds 6 a single time.
      if (actor->MaxSpwanVal > 0 && actor->MaxSpwanVal != seen.maxSpawn)
        earned = Saturated(int64_t{earned} + actor->MaxSpwanVal);
      // Counts the moment the removal becomes pending, not each frame in which it still is.
      if (fish.removalPending() && !seen.removalPending) ++bites;
    }
    seen.level = LevelOf(fish);
    seen.maxSpawn = actor->MaxSpwanVal;
    seen.owesEarning = actor->setWayPoint != 0 && actor->MaxSpwanVal == 0;
    seen.removalPending = fish.removalPending();
    seen.exposed = !actor->eatAible;
    seen.seen = true;
  }
}

// A fish the shark bites in the frame a merge removes it vanishes without being seen on its way out, yet
// its bite halves the fish price: every fish that vanished while exposed to the shark may have been bitten.
int MonkeyChecker::UnseenBites() const {
  int possible = 0;
  // A fish whose removal was already pending has been counted by ObserveFish and is left out.
  for (const auto& [key, fish] : fish_) possible += !fish.seen && !fish.removalPending && fish.exposed;
  return possible;
}

// The sums the vanished fish that still owed an earning may have added, 0 first.
std::vector<int64_t> MonkeyChecker::PossibleEarnings() const {
  std::vector<int64_t> amounts;
  for (const auto& [key, fish] : fish_) {
    if (!fish.seen && fish.owesEarning && amounts.size() < kMostPossibleEarnings)
      amounts.push_back(int64_t{fish.level} * lastMultiplier_);
  }
  std::vector<int64_t> sums{0};
  for (int64_t amount : amounts) {
    // Fixed before the loop, because the list grows inside it. Amounts 6 and 10 turn {0} into {0,
    // 6} and then {0, 6, 10, 16}.
    size_t count = sums.size();
    for (size_t i = 0; i < count; ++i) sums.push_back(sums[i] + amount);
  }
  return sums;
}

// Resets the seen flag of the survivors for the next frame and erases the fish that were not met
// in this one.
void MonkeyChecker::ForgetVanished(Scene& scene, const GameManager& game) {
  bool saveFollows = SavePending(scene, game);
  for (auto it = fish_.begin(); it != fish_.end();) {
    FishSeen& fish = it->second;
    if (fish.seen) {
      fish.seen = false;
      ++it;
      continue;
    }
    // Removed at once (a merge) with no census save to follow: the store counts it until the next save.
    if (!fish.removalPending && !saveFollows && fish.level >= 1 && fish.level <= kLevels)
      ++staleAllowance_[static_cast<size_t>(fish.level - 1)];
    it = fish_.erase(it);
  }
}

void MonkeyChecker::CheckEverySecond(Scene& scene, GameManager& game) {
  // The epsilon lets a time that rounding left just under a whole second count as that second.
  auto second = static_cast<long long>(std::floor(scene.engine().time() + kTimeEpsilon));
  if (second == lastSecond_) return;
  lastSecond_ = second;
  CheckFishCounts(scene, game);
  Counts live = LiveFish(scene);
  int32_t fish = 0;
  for (int32_t n : live) fish += n;
  if (!violation_) CheckBounds(scene, fish);
}

// Compares the store with the scene only when two successive censuses agree and both were quiet:
// no fish leaving, no save pending and fewer than two fish selected. StartLevel clears the
// remembered census, so the first one of a level is never compared.
void MonkeyChecker::CheckFishCounts(Scene& scene, GameManager& game) {
  Counts live = LiveFish(scene);
  bool anyLeaving = false;
  for (const auto& [key, fish] : fish_) anyLeaving = anyLeaving || fish.removalPending;
  bool quiet = !anyLeaving && !SavePending(scene, game) && game.SelectedFish.size() < 2;
  bool stable = quiet && lastQuiet_ && lastCensus_ && *lastCensus_ == live;
  lastQuiet_ = quiet;
  lastCensus_ = live;
  if (!stable) return;
  ++countChecks_;
  std::string problem = CompareCounts(StoredFish(scene), live);
  if (!problem.empty()) Fail(scene.engine(), "after a second without fish changes " + problem);
}

// While one of these deferred calls is waiting, the store may lag behind the scene. The calls are
// matched by name, so a rename has to be repeated here or the counts are compared too early.
bool MonkeyChecker::SavePending(Scene& scene, const GameManager& game) const {
  if (game.IsInvoking("SaveOnScreenFishNumber")) return true;
  const ButtonManager* shop = scene.FindFirst<ButtonManager>();
  if (shop && shop->IsInvoking("ResetData")) return true;
  for (const SharkScripts* shark : scene.FindAll<SharkScripts>()) {
    if (shark->IsInvoking("ResetData")) return true;
  }
  return false;
}

void MonkeyChecker::CheckBounds(Scene& scene, int32_t liveFish) {
  auto fish = static_cast<size_t>(liveFish);
  peakFish_ = std::max(peakFish_, liveFish);
  struct Count {
    const char* what;
    size_t now, base, perFish;
    size_t* peak;
  };
  const Count counts[] = {
      {"objects", scene.objects().size(), limits_.objectsBase, limits_.objectsPerFish, &peakObjects_},
      {"tasks", scene.tasks().activeCount(), limits_.tasksBase, limits_.tasksPerFish, &peakTasks_},
      {"tweens", scene.tweens().activeCount(), limits_.tweensBase, limits_.tweensPerFish, &peakTweens_},
      {"deferred calls", scene.deferred().pendingCount(), limits_.deferredBase, limits_.deferredPerFish,
       &peakDeferred_},
  };
  for (const Count& c : counts) {
    *c.peak = std::max(*c.peak, c.now);
    // With the default limits and 5 fish, 300 + 80 * 5 = 700 objects pass and 701 do not.
    size_t limit = c.base + c.perFish * fish;
    if (c.now > limit) {
      Fail(scene.engine(), fmt::format("{} {} alive with {} fish (at most {} + {} per fish expected)", c.now,
                                       c.what, fish, c.base, c.perFish));
      return;
    }
  }
}

// Fish on their way out and levels outside 1 to kLevels are not counted; level n goes to index n -
// 1.
MonkeyChecker::Counts MonkeyChecker::LiveFish(Scene& scene) const {
  Counts live{};
  for (const ObjectRef& ref : scene.FindActiveWithTag("fish")) {
    SceneObject* fish = ref.get();
    int32_t level = fish ? LevelOf(*fish) : 0;
    if (fish->removalPending() || level < 1 || level > kLevels) continue;
    ++live[static_cast<size_t>(level - 1)];
  }
  return live;
}

MonkeyChecker::Counts MonkeyChecker::StoredFish(Scene& scene) const {
  Counts stored{};
  for (int level = 1; level <= kLevels; ++level)
    stored[static_cast<size_t>(level - 1)] =
        scene.engine().settings().GetInt(fmt::format("lvl{}Fish", level));
  return stored;
}

// Empty when the store describes the live fish. Level 1 reads as at least 1 on both sides: a level
// always starts with one level-1 fish besides the respawned ones, so 0 and 1 stored restore the same.
std::string MonkeyChecker::CompareCounts(const Counts& stored, const Counts& live) {
  std::string problem;
  bool exact = true;
  for (size_t i = 0; i < stored.size(); ++i) {
    int32_t s = i == 0 ? std::max(stored[i], 1) : stored[i];
    int32_t l = i == 0 ? std::max(live[i], 1) : live[i];
    if (s == l) continue;
    exact = false;
    // The allowance works one way. With 2 allowed, 3 stored against 1 live passes, but more live
    // fish than stored is a mismatch at any allowance.
    if (s > l && s - l <= staleAllowance_[i]) continue;
    problem += fmt::format("{}\"lvl{}Fish\" is {} but {} such fish are live", problem.empty() ? "" : "; ",
                           i + 1, stored[i], live[i]);
  }
  // Equal counts show that the store has caught up, so earlier merges no longer excuse a
  // difference.
  if (exact) staleAllowance_ = {};
  return problem;
}

// Keeps the first violation only, since later ones may merely follow from it. The scene reads -1
// when none is open.
void MonkeyChecker::Fail(Engine& engine, const std::string& what) {
  if (violation_) return;
  violation_ = fmt::format("at {:.3f} s in scene {}: {}", engine.time(),
                           engine.hasScene() ? engine.scene().buildIndex() : -1, what);
}

std::string MonkeyChecker::Summary() const {
  return fmt::format(
      "{} level start(s), earned {}, spent {}, money {}{}, {} fish-count checks; peaks: {} fish, {} objects, "
      "{} tasks, {} tweens, {} deferred calls",
      levelStarts_, earned_, spent_, money_, saturated_ ? " (saturated)" : "", countChecks_, peakFish_,
      peakObjects_, peakTasks_, peakTweens_, peakDeferred_);
}

// --- the run ---

int RunMonkey(const AppOptions& options, std::ostream& out, std::ostream& err) {
  return ExitCodeOf(err, [&] {
    std::unique_ptr<AppSession> session = OpenSession(options, err);
    Engine& engine = *session->engine;
    MonkeyInput monkey(options.monkey.value_or(0));
    engine.SetInputSource(&monkey);
    // Read before the first frame: the first level start is checked against this amount as if an
    // earlier level had ended with it.
    MonkeyChecker checker(session->store->GetInt("money"));
    FixedStepRunner::AtFps(engine, options.fps).Frames(FramesIn(options.seconds, options.fps), [&] {
      checker.AfterFrame(engine);
      // Returning false ends the run at the first violation.
      return !checker.violation();
    });
    // Runs after a violation too, before the result is reported.
    FinishSession(*session, options);
    if (checker.violation()) {
      err << "finlines: monkey " << *options.monkey << ": invariant broken " << *checker.violation() << '\n';
      return kExitFailure;
    }
    out << fmt::format("monkey {}: {:.0f} simulated s, {} gestures, {}; no invariant broken\n",
                       *options.monkey, engine.time(), monkey.gestures(), checker.Summary());
    return kExitOk;
  });
}

}  // namespace finlines
