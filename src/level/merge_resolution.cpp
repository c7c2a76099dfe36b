#include <algorithm>

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "input/fish_selection.h"
#include "input/path_drawing.h"
#include "level/game_events.h"
#include "level/game_manager.h"
#include "platform/navigation.h"
#include "platform/physics.h"

namespace finlines {

namespace {

constexpr Vec3 kFacePoint{0.0f, 1.0f, 0.9f};
constexpr Vec3 kIconStart{0.0f, 2.0f, -1.0f};
constexpr Vec3 kIconEnd{0.0f, 0.0f, 3.0f};
constexpr float kJumpAfter = 0.5f;     // after a match: the pair jumps to the merge point
constexpr float kLevelUpAfter = 1.0f;  // after a match: the new fish, its icon and the removal of the pair

MergeScripts* SelectionOf(const ObjectRef& fish) {
  SceneObject* object = fish.get();
  return object ? object->GetComponent<MergeScripts>() : nullptr;
}

// Through the fish actor where there is one, so that a fish let go off the floor swims back onto it.
void SwitchMovement(SceneObject& fish, bool on) {
  if (CharacterController* actor = fish.GetComponent<CharacterController>()) return actor->SetWandering(on);
  if (Ai* wanderer = fish.GetComponent<Ai>()) wanderer->SetEnabled(on);
  if (NavAgent* agent = fish.GetComponent<NavAgent>()) agent->SetEnabled(on);
}

void SwitchTapCollider(SceneObject& fish, bool on) {
  if (BoxCollider* collider = fish.GetComponent<BoxCollider>()) collider->SetEnabled(on);
}

// A merging fish stops moving and takes no taps. Its drawing ends here too, without handing the fish
// back to its wanderer, so the release of the tap that selected it cannot set it swimming again.
void Freeze(const ObjectRef& fish) {
  SceneObject* object = fish.get();
  if (!object) return;
  if (Player* drawer = object->GetComponent<Player>()) drawer->CancelDrawing();
  SwitchMovement(*object, false);
  SwitchTapCollider(*object, false);
}

// A fish that is being drawn stays with its drawer, which gives it back to the wanderer when it ends.
void SetFree(const ObjectRef& fish) {
  SceneObject* object = fish.get();
  if (!object) return;
  const Player* drawer = object->GetComponent<Player>();
  if (!drawer || !drawer->steering()) SwitchMovement(*object, true);
  SwitchTapCollider(*object, true);
}

void Deselect(MergeScripts* selection) {
  if (!selection) return;
  selection->isSelected = false;
  SetActive(selection->newSelection, false);
}

// Grows the icon, settles it and slides it away; each step acts on this icon only, so overlapping
// merges keep their own.
void PopIcon(SceneObject& icon) {
  ObjectRef ref(&icon);
  icon.scene().tweens().Scale(icon, 1.3f, 0.3f).OnComplete([ref] {
    SceneObject* grown = ref.get();
    if (!grown) return;
    grown->scene().tweens().Scale(*grown, 1.0f, 0.3f).OnComplete([ref] {
      if (SceneObject* settled = ref.get()) settled->scene().tweens().Move(*settled, kIconEnd, 0.5f);
    });
  });
}

}  // namespace

void GameManager::CheckPair() {
  DropGoneFish();
  if (SelectedFish.size() < 2 || PairUnderWay()) return;
  const MergeScripts* a = SelectionOf(SelectedFish[0]);
  const MergeScripts* b = SelectionOf(SelectedFish[1]);
  if (a && b && a->fishLevel == b->fishLevel) {
    StartMerge(a->fishLevel);
  } else {
    RejectPair();
  }
}

// A fish eaten (or otherwise removed) while selected does nothing further, so it pairs with nobody.
void GameManager::DropGoneFish() {
  std::erase_if(SelectedFish, [](const ObjectRef& fish) { return !fish || fish->removalPending(); });
}

bool GameManager::PairUnderWay() const {
  return std::any_of(mergesUnderWay_.begin(), mergesUnderWay_.end(), [&](const MergePair& pair) {
    return pair.a == SelectedFish[0] && pair.b == SelectedFish[1];
  });
}

void GameManager::StartMerge(int level) {
  Log("Same Fish..........");
  for (const ObjectRef& fish : SelectedFish) Freeze(fish);
  mergesUnderWay_.push_back(MergePair{SelectedFish[0], SelectedFish[1]});
  if (level >= 1 && level <= 6) {
    if (level == 1) isMerged = true;
    StartTask(CallFishForPath());
    StartTask(LevelUpTask(level + 1));
  }
  StartTask(LevelUpdateFish());
}

Task GameManager::LevelUpTask(int level) {
  switch (level) {
    case 2:
      return UnlockLVL2();
    case 3:
      return UnlockLVL3();
    case 4:
      return UnlockLVL4();
    case 5:
      return UnlockLVL5();
    case 6:
      return UnlockLVL6();
    default:
      return UnlockLVL7();
  }
}

void GameManager::RejectPair() {
  // Every listed fish is released and deselected, so none is left marked while the list is empty.
  for (const ObjectRef& fish : SelectedFish) {
    SetFree(fish);
    Deselect(SelectionOf(fish));
  }
  Deselect(_mergeScript.get());
  SelectedFish.clear();
}

Task GameManager::CallFishForPath() {
  co_await Seconds{kJumpAfter};
  JumpPairTogether();
}

void GameManager::JumpPairTogether() {
  SceneObject* mergePoint = MergePos.get();
  SceneObject* a = SelectedFishAt(0).get();
  if (!mergePoint || !a) return;
  Vec3 target = mergePoint->transform().position();
  tweens().Jump(*a, target, 0.2f, 1, 1.0f);
  SceneObject* b = SelectedFishAt(1).get();
  if (!b) return;
  tweens().Jump(*b, target, 0.1f, 1, 1.0f);
  tweens().LookAt(*a, kFacePoint, 0.2f, Vec3{0.0f});
  tweens().LookAt(*b, kFacePoint, 0.2f, Vec3{0.0f});
}

Task GameManager::UnlockLVL2() {
  return LevelUpSequence(2);
}
Task GameManager::UnlockLVL3() {
  return LevelUpSequence(3);
}
Task GameManager::UnlockLVL4() {
  return LevelUpSequence(4);
}
Task GameManager::UnlockLVL5() {
  return LevelUpSequence(5);
}
Task GameManager::UnlockLVL6() {
  return LevelUpSequence(6);
}
Task GameManager::UnlockLVL7() {
  return LevelUpSequence(7);
}

Task GameManager::LevelUpSequence(int level) {
  co_await Seconds{kLevelUpAfter};
  MakeLevelUp(level);
}

void GameManager::MakeLevelUp(int level) {
  SceneObject* b = SelectedFishAt(1).get();
  if (!b) return;  // the list was emptied: no new fish, no icon, no save
  size_t index = static_cast<size_t>(level - 2);
  if (index < LevelUpFish.size()) Instantiate(LevelUpFish[index], b->transform().position());
  SceneObject* icon = index < LvlUpFishIcon.size() ? Instantiate(LvlUpFishIcon[index], kIconStart) : nullptr;
  if (icon) {
    icon->transform().Rotate(Vec3{1.0f, 0.0f, 0.0f}, 90.0f);
    PopIcon(*icon);
    Remove(*icon, 1.5f);
  }
  Invoke("SaveOnScreenFishNumber", 1.6f);
}

Task GameManager::LevelUpdateFish() {
  MergePair pair{SelectedFishAt(0), SelectedFishAt(1)};
  co_await Seconds{kLevelUpAfter};
  if (!GlowAndRemovePair()) ReleaseBrokenPair(pair);
  auto done = std::find_if(mergesUnderWay_.begin(), mergesUnderWay_.end(),
                           [&](const MergePair& p) { return p.a == pair.a && p.b == pair.b; });
  if (done != mergesUnderWay_.end()) mergesUnderWay_.erase(done);
}

// A pair that lost a fish on the way merges into nothing; the one left, while still listed, is set free
// and deselected as from a rejected pair. Fish of a list that was emptied stay as they are.
void GameManager::ReleaseBrokenPair(const MergePair& pair) {
  for (const ObjectRef* fish : {&pair.a, &pair.b}) {
    auto listed = std::find(SelectedFish.begin(), SelectedFish.end(), *fish);
    if (!*fish || listed == SelectedFish.end()) continue;
    SetFree(*fish);
    Deselect(SelectionOf(*fish));
    SelectedFish.erase(listed);
  }
}

bool GameManager::GlowAndRemovePair() {
  SceneObject* b = SelectedFishAt(1).get();
  if (!b) return false;
  Instantiate(GlowFX, b->transform().position());
  Announce(*this, GameEvent::Merged);
  for (const ObjectRef& entry : SelectedFish) {
    if (SceneObject* fish = entry.get()) Remove(*fish);
  }
  SelectedFish.clear();
  return true;
}

}  // namespace finlines
