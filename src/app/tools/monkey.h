#pragma once
#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/options.h"
#include "platform/handle.h"
#include "platform/input.h"
#include "platform/random.h"

namespace finlines {

class GameManager;
class Scene;

// Random play for soak runs: pointer presses, drags of fish (often onto the drop point), taps on fish,
// button clicks by name and finger moves, one gesture at a time with random pauses between them. It
// draws from its own generator, so the game's random numbers follow --seed alone.
class MonkeyInput final : public InputSource {
 public:
  explicit MonkeyInput(uint64_t seed);
  void Poll(InputState& state, Engine& engine) override;
  int gestures() const { return gestures_; }

 private:
  enum class Kind { Press, DragFish, TapFish, Fingers };
  struct Gesture {
    Kind kind = Kind::Press;
    Vec2 from{0.0f}, to{0.0f};
    double start = 0.0;
    double seconds = 0.0;
    bool finger = false;  // the touch list follows the pointer, as on a phone
    bool released = false;
  };

  void Continue(InputState& state, Engine& engine);
  void Begin(InputState& state, Engine& engine);
  void Press(InputState& state, Vec2 at, bool finger);
  void Release(InputState& state, bool finger);
  void ClickButton(InputState& state);
  std::optional<Vec2> FishOnScreen(Engine& engine);
  std::optional<Vec2> DropPointOnScreen(Engine& engine) const;
  Vec2 RandomScreenPoint(const Engine& engine);
  float Uniform(float lo, float hi) { return random_.Range(lo, hi); }
  bool Chance(float p) { return random_.Range(0.0f, 1.0f) < p; }

  Random random_;
  std::optional<Gesture> gesture_;
  double nextAt_ = 0.0;
  int gestures_ = 0;
};

// Soak limits: what may be alive in a level scene, as a base plus an allowance per fish (each fish
// brings its children, markers, coins, popups, tasks and tweens).
struct MonkeyLimits {
  size_t objectsBase = 300, objectsPerFish = 80;
  size_t tasksBase = 40, tasksPerFish = 12;
  size_t tweensBase = 40, tweensPerFish = 50;
  size_t deferredBase = 10, deferredPerFish = 2;
};

// The invariants of a soak run, checked after every frame:
// - money is never negative, and each frame's change is exactly the earnings seen minus the purchases
//   seen (saturating at the int32 maximum), so money always equals the start money plus all earnings
//   minus all spending; a new level scene starts with the money the last one ended with;
// - once a second has passed with no fish change and no save pending, the stored fish counts equal the
//   live fish by level, and a level scene starts with the fish its counts describe;
// - the numbers of objects, tasks, tweens and deferred calls stay within MonkeyLimits.
//
// Earnings are seen, not recomputed: the earnings step sets the fish actor's MaxSpwanVal to the amount
// it adds, and only the end of the route sets it back to 0. Purchases are seen as price rises: an income
// upgrade raises IncomeValue by 1 and IncomePrice by 10, a fish raises AddFishPrice by 10 after the
// bites of the frame (physics runs before input) have halved it; a bite shows as a fish whose removal
// became pending, or as an unprotected fish that vanished (bitten and merged away in the same frame). A fish
// removed in the frame of its earning (a merge, the scene's end) may or may not have collected first; both
// are accepted.
class MonkeyChecker {
 public:
  MonkeyChecker(int32_t startMoney, MonkeyLimits limits = {});
  void AfterFrame(Engine& engine);
  // The first broken invariant; checking stops there.
  const std::optional<std::string>& violation() const { return violation_; }
  std::string Summary() const;

 private:
  struct FishSeen {
    int32_t level = 0;
    int32_t maxSpawn = 0;
    bool owesEarning = false;  // on a route, earning not yet collected
    bool removalPending = false;
    bool exposed = false;  // the shark may bite it
    bool seen = false;     // in this frame
  };
  struct ShopSeen {
    int32_t addFishPrice = 0, incomePrice = 0, incomeValue = 0;
  };
  using Counts = std::array<int32_t, 7>;

  void StartLevel(Scene& scene, GameManager& game);
  void CheckFrameMoney(Scene& scene, GameManager& game);
  std::optional<int64_t> IncomeSpending(Scene& scene, const ShopSeen& now);
  std::vector<int64_t> FishSpending(Scene& scene, const ShopSeen& now, int bites);
  int UnseenBites() const;
  std::vector<int64_t> PossibleEarnings() const;
  void ObserveFish(Scene& scene, int32_t& earned, int& bites);
  void ForgetVanished(Scene& scene, const GameManager& game);
  void CheckEverySecond(Scene& scene, GameManager& game);
  void CheckFishCounts(Scene& scene, GameManager& game);
  bool SavePending(Scene& scene, const GameManager& game) const;
  void CheckBounds(Scene& scene, int32_t liveFish);
  Counts LiveFish(Scene& scene) const;
  Counts StoredFish(Scene& scene) const;
  std::string CompareCounts(const Counts& stored, const Counts& live);
  void Fail(Engine& engine, const std::string& what);

  MonkeyLimits limits_;
  int32_t money_;  // as last seen (or carried into the next level)
  int64_t earned_ = 0, spent_ = 0;
  bool saturated_ = false;
  Handle<GameManager> game_;
  std::optional<ShopSeen> shop_;
  std::unordered_map<uint64_t, FishSeen> fish_;
  int32_t lastMultiplier_ = 1;
  Counts staleAllowance_{};  // fish removed with no save to follow, still counted by the store
  std::optional<Counts> lastCensus_;
  bool lastQuiet_ = false;
  long long lastSecond_ = -1;
  int levelStarts_ = 0;
  size_t peakObjects_ = 0, peakTasks_ = 0, peakTweens_ = 0, peakDeferred_ = 0;
  int32_t peakFish_ = 0;
  long long countChecks_ = 0;
  std::optional<std::string> violation_;
};

// `finlines --headless --monkey SEED`: plays --seconds of random input and checks the invariants after
// every frame. A broken invariant is reported on `err` and ends the run with kExitFailure; a clean run
// prints a one-line summary on `out`.
int RunMonkey(const AppOptions& options, std::ostream& out, std::ostream& err);

}  // namespace finlines
