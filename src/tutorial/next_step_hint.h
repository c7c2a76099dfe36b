#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace finlines {

class ButtonManager;
class GameManager;

// Says what to do next when the player has done nothing for a while and the tutorial itself shows
// nothing: tap two fish of one level to merge them, else press a shop button that has just become
// affordable (it pulses; not an income button that says "MAX"), else draw a fish that is back in the tank to
// the drop point, round the shark where the straight way passes it ("draw and earn" until the scene's first
// line, then "draw again"). A hand shows the gestures on fish; while every fish is away (walking its line,
// out on a route, or none after a bite) it says to wait. A line that ended short of the drop point is
// prompted again sooner. Quiet while the player presses, while any tutorial message or hand is on screen, and
// once the level is complete.
class NextStepHint : public Behaviour {
 public:
  Handle<Label> message;
  ObjectRef hand;
  ObjectRef dropPos;
  Handle<Label> quietWhileText;            // the tutorial's message label
  std::vector<ObjectRef> quietWhileShown;  // the tutorial's hands
  ObjectRef addFishButton;
  ObjectRef incomeButton;
  float idleSeconds = 3.0f;
  float missedLineSeconds = 0.8f;
  float sharkClearance = 0.8f;  // a shown line keeps this far from the shark's patrol
  // The rectangle (x and z) the shark patrols; empty (min above max, the default): where it is now.
  Vec3 patrolMin{1.0f, 0.0f, 1.0f};
  Vec3 patrolMax{-1.0f, 0.0f, -1.0f};
  float sideLeft = -1.35f;  // the water's sides, for a line round the shark
  float sideRight = 1.6f;
  std::string firstDrawText = "DRAW AND EARN";  // before the player's first line in the scene
  // The corners of the drawing last shown, from the fish to the drop point: the way to copy.
  std::vector<Vec3> shownWay;
  std::string drawText = "DRAW AGAIN";
  std::string mergeText = "TAP 2 FISH TO MERGE";
  std::string addFishText = "ADD FISH";
  std::string incomeText = "UPGRADE INCOME";
  std::string waitText = "WAIT FOR YOUR FISH";

  static constexpr float kHandHeight = 0.4f;
  static constexpr float kDrawCycle = 1.8f;   // press, slide to the drop point, lift
  static constexpr float kMergeCycle = 1.2f;  // a tap on each fish
  static constexpr float kPulseCycle = 0.6f;  // a button pressed in and let out
  static constexpr float kDropReach = 0.5f;   // a fish this near the drop point touches it

  void Start();
  void Update();

 private:
  enum class Step { None, Draw, Merge, AddFish, Income, Wait };
  struct Choice {
    Step step = Step::None;
    SceneObject* first = nullptr;
    SceneObject* second = nullptr;
    std::vector<Vec3> via;  // a drawing's corners round the shark
  };
  struct Patrol {
    Vec2 min, max;
  };

  struct TankFish {
    SceneObject* object;
    int32_t level;
  };

  bool PlayerIsActing();
  std::vector<TankFish> Survey(const std::vector<ObjectRef>& fish);
  static bool Walking(const SceneObject* fish);
  bool LineEndedShort() const;
  float IdleNeeded() const;
  void TrackAffordable();
  std::optional<Step> NewlyAffordable() const;
  bool TutorialSpeaks() const;
  Choice ChooseStep(const std::vector<TankFish>& fish) const;
  const SceneObject* Shark() const;
  std::optional<Patrol> SharkPatrol() const;
  bool Clear(const std::vector<Vec3>& way) const;
  Vec3 Touch(Vec3 from) const;
  bool Blocked(Vec3 from) const;
  std::vector<Vec3> Detour(Vec3 from) const;
  std::vector<Vec3> WayRound(Vec3 from, const Patrol& patrol, float side) const;
  void Show(const Choice& choice);
  void Pulse(const ObjectRef& button);
  const std::string& TextOf(Step step) const;
  void Hide();
  Vec3 HandPosition(const Choice& choice, float phase) const;

  Handle<GameManager> _gameManager;
  Handle<ButtonManager> _shop;
  ObjectRef lastDrawn;        // the fish of the player's last line
  bool drawnOnce = false;     // a line has been drawn in this scene
  bool addFishNamed = false;  // since it last became affordable
  bool incomeNamed = false;
  double pulsedAt = -1.0;
  double idleSince = 0.0;
  double shownSince = 0.0;
  Step shown = Step::None;
};

}  // namespace finlines
