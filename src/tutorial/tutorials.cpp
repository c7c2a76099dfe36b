#include "tutorial/tutorials.h"

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/navigation.h"

namespace finlines {

namespace {

constexpr size_t kAddFishButton = 0;
constexpr size_t kIncomeButton = 1;
constexpr size_t kEndButton = 2;
constexpr int32_t kPromptMoney = 5;
constexpr int32_t kCompletionMoney = 20;
constexpr float kHandHeight = 0.4f;

Vec3 OnPlane(const SceneObject& object, float y) {
  const Vec3 p = object.transform().position();
  return Vec3{p.x, y, p.z};
}

}  // namespace

void Tutorials::Start() {
  // Their first passes run now: the first hand starts moving and the first census is taken.
  StartTask(Dropfish());
  StartTask(FishOnScreen());
  StartTask(BounceAddFishBTN());
  StartTask(BounceUpgradeBTN());
  _gameManager = FindFirst<GameManager>();
  _ButtonManager = FindFirst<ButtonManager>();
  isStart = false;
  isFristFishAdded = false;
  SetActive(AddFishHandIcon, false);
  SetActive(IncomBTNClickIcon, false);
  Say("DRAW AND EARN");
  SetActive(M_Hand1, false);
  SetActive(M_Hand2, false);
  ShowButton(kAddFishButton, true);
  ShowButton(kIncomeButton, false);
  ShowButton(kEndButton, false);
}

// The message shown is whatever the last step of the frame wrote.
void Tutorials::Update() {
  // Each prompt runs before its matching done step, so a flag that is already set takes the
  // prompt's hand and text away within the same frame. Swapped, the prompt would win and stay on
  // screen.
  PressOnFish();
  Completion();
  AddFishPrompt();
  AddFishDone();
  IncomePrompt();
  IncomeDone();
  if (!MergePrompt()) return;
  MergeDone();
}

void Tutorials::PressOnFish() {
  if (!input().pointer.wentDown) return;
  if (Camera* camera = mainCamera()) {
    Ray ray = camera->ScreenPointToRay(input().pointer.position);
    std::optional<RaycastHit> hit = scene().physics().Raycast(ray.origin, ray.direction);
    SceneObject* object = hit ? hit->object.get() : nullptr;
    if (object && object->tag() == "fish") {
      // Set once and cleared only by Start, this ends the first hand's trips and lets the money
      // prompts begin.
      isStart = true;
      Log("Clicked on " + object->name);
    }
  }
  // Every press after the first press on a fish clears the message again.
  if (!isStart) return;
  SetActive(fristHandIcon, false);
  Say("");
}

void Tutorials::Completion() {
  const ButtonManager* shop = _ButtonManager.get();
  GameManager* level = _gameManager.get();
  // Both conditions count: 20 money without an income upgrade changes nothing, and neither does
  // the upgrade with 19 money.
  if (!shop || !level || !shop->isIncomBTNClick || level->Money < kCompletionMoney) return;
  ShowButton(kAddFishButton, false);
  ShowButton(kIncomeButton, false);
  ShowButton(kEndButton, true);
  level->isGameComplete = true;
}

void Tutorials::AddFishPrompt() {
  if (!isStart || isFristFishAdded || money() < kPromptMoney) return;
  SetActive(AddFishHandIcon, true);
  Say("ADD FISH");
  // Set as the prompt appears, not when a fish is bought, so the prompt comes once; it also opens
  // the income and merge steps.
  isFristFishAdded = true;
  isAddFish = true;
}

void Tutorials::AddFishDone() {
  const ButtonManager* shop = _ButtonManager.get();
  if (!shop || !shop->isAddBTNClick) return;
  SetActive(AddFishHandIcon, false);
  Say("");
  isAddFish = false;
}

void Tutorials::IncomePrompt() {
  const GameManager* level = _gameManager.get();
  if (!isStart || !isFristFishAdded || !level || !level->isMerged || level->Money < kPromptMoney) return;
  ShowButton(kIncomeButton, true);
  SetActive(IncomBTNClickIcon, true);
  Say("UPGRADE INCOME");
  isUpgrade = true;
}

void Tutorials::IncomeDone() {
  const ButtonManager* shop = _ButtonManager.get();
  if (!shop || !shop->isIncomBTNClick) return;
  SetActive(IncomBTNClickIcon, false);
  Say("");
  // IncomePrompt sets isUpgrade again each frame while its conditions hold, so this reset has to
  // follow it.
  isUpgrade = false;
}

// Needs the first two fish of the tutorial's census, which may be up to 0.5 s old.
bool Tutorials::MergePrompt() {
  if (!isFristFishAdded) return true;
  if (objectOnscreen.size() < 2) return false;
  SceneObject* first = objectOnscreen[0].get();
  SceneObject* second = objectOnscreen[1].get();
  if (!first || !second) return false;
  const MergeScripts* a = first->GetComponent<MergeScripts>();
  const MergeScripts* b = second->GetComponent<MergeScripts>();
  if (!a || !b || a->fishLevel != b->fishLevel) return true;
  PointAt(M_Hand1, *first);
  PointAt(M_Hand2, *second);
  Say("TAP TO SELECT & MERGE");
  HoldStill(*first);
  HoldStill(*second);
  return true;
}

// A merge hand shows over its fish, except while the fish is out of the tank on its route: there it
// cannot be tapped, and the hand would point at it for seconds out over the water's edge.
void Tutorials::PointAt(const ObjectRef& hand, const SceneObject& fish) {
  const CharacterController* actor = fish.GetComponent<CharacterController>();
  const bool onRoute = actor && (actor->isHandel1 || actor->isHandel2 || actor->ishandel3);
  SetActive(hand, !onRoute);
  if (SceneObject* h = hand.get()) h->transform().SetPosition(OnPlane(fish, 0.0f));
}

// A fish on its way to a route keeps moving.
void Tutorials::HoldStill(SceneObject& fish) {
  CharacterController* actor = fish.GetComponent<CharacterController>();
  if (actor && actor->isfollowPath) return;
  if (actor) return actor->SetWandering(false);  // also ends a swim back to the floor
  if (Ai* wanderer = fish.GetComponent<Ai>()) wanderer->SetEnabled(false);
  if (NavAgent* agent = fish.GetComponent<NavAgent>()) agent->SetEnabled(false);
}

void Tutorials::MergeDone() {
  const GameManager* level = _gameManager.get();
  if (!level || !level->isMerged) return;
  SetActive(M_Hand1, false);
  SetActive(M_Hand2, false);
  Say("");
}

Task Tutorials::Dropfish() {
  for (;;) {
    SceneObject* hand = fristHandIcon.get();
    SceneObject* drop = dropPos.get();
    if (!isStart && hand && drop) {
      // The tween can outlast this component, so its callback holds a handle and checks it.
      Handle<Tutorials> self(this);
      tweens().Move(*hand, OnPlane(*drop, kHandHeight), 0.5f).OnComplete([self] {
        if (Tutorials* t = self.get()) t->MoveHandToFirstFish();
      });
    }
    // The trip to the drop point and the one to the fish take 0.5 s each, so 1.1 s leaves 0.1 s of
    // rest before the next round.
    co_await Seconds{1.1f};
  }
}

// Heads for the first fish as it is now; with no fish the hand stays at the drop point.
void Tutorials::MoveHandToFirstFish() {
  SceneObject* hand = fristHandIcon.get();
  SceneObject* fish = objectOnscreen.empty() ? nullptr : objectOnscreen.front().get();
  if (!hand || !fish) return;
  tweens().Move(*hand, OnPlane(*fish, kHandHeight), 0.5f);
}

Task Tutorials::FishOnScreen() {
  for (;;) {
    objectOnscreen = FindActiveWithTag(tagName);
    co_await Seconds{0.5f};
  }
}

Task Tutorials::BounceAddFishBTN() {
  for (;;) {
    if (isAddFish) Pulse(kAddFishButton);
    co_await Seconds{0.6f};
  }
}

Task Tutorials::BounceUpgradeBTN() {
  for (;;) {
    if (isUpgrade) Pulse(kIncomeButton);
    co_await Seconds{0.6f};
  }
}

void Tutorials::Pulse(size_t buttonIndex) {
  if (buttonIndex >= Game_Buttons.size()) return;
  SceneObject* button = Game_Buttons[buttonIndex].get();
  if (!button) return;
  ObjectRef ref = button;
  // 0.3 s down to 0.9 and 0.3 s back just fill the 0.6 s period of the bounce tasks, so one pulse
  // follows another. Clearing the flag lets a running pulse finish at full size.
  tweens().Scale(*button, 0.9f, 0.3f).OnComplete([ref] {
    if (SceneObject* b = ref.get()) b->scene().tweens().Scale(*b, 1.0f, 0.3f);
  });
}

void Tutorials::Say(const std::string& message) {
  if (Label* label = drawMsgUI.get()) label->text = message;
}

void Tutorials::ShowButton(size_t index, bool shown) {
  if (index < Game_Buttons.size()) SetActive(Game_Buttons[index], shown);
}

int32_t Tutorials::money() const {
  const GameManager* level = _gameManager.get();
  return level ? level->Money : 0;
}

}  // namespace finlines
