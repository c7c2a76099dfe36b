#pragma once
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace finlines {

class GameManager;
class ButtonManager;

// The guided first level: draw a fish to the drop point, buy a fish, merge two fish, buy an income
// upgrade, then the level completes at 20 money. It only watches the flags of the level controller and
// the shop; the player's actions are handled where they always are.
class Tutorials : public Behaviour {
 public:
  ObjectRef fristHandIcon;
  ObjectRef AddFishHandIcon;
  ObjectRef IncomBTNClickIcon;
  Handle<Label> drawMsgUI;
  std::vector<ObjectRef> objectOnscreen;  // the tutorial's own fish census
  ObjectRef M_Hand1;
  ObjectRef M_Hand2;
  std::vector<ObjectRef> Game_Buttons;  // add-fish button, income button, the button shown at the end
  ObjectRef dropPos;
  bool isFristFishAdded = false;

  void Start();
  void Update();

  Task Dropfish();
  Task FishOnScreen();
  Task BounceAddFishBTN();
  Task BounceUpgradeBTN();

 private:
  // The frame tick's steps, in the order they run.
  void PressOnFish();
  void Completion();
  void AddFishPrompt();
  void AddFishDone();
  void IncomePrompt();
  void IncomeDone();
  bool MergePrompt();  // false: too few fish, the tick ends here
  void MergeDone();

  void MoveHandToFirstFish();
  void PointAt(const ObjectRef& hand, const SceneObject& fish);
  void HoldStill(SceneObject& fish);
  void Say(const std::string& message);
  void ShowButton(size_t index, bool shown);
  void Pulse(size_t buttonIndex);
  int32_t money() const;

  bool isStart = false;
  bool isAddFish = false;
  bool isUpgrade = false;
  std::string tagName = "fish";
  Handle<GameManager> _gameManager;
  Handle<ButtonManager> _ButtonManager;
};

}  // namespace finlines
