/*
 * Turns presses on a fish into the merge selection. A press flips the fish's flag, shows or hides
 * its marker and updates SelectedFish, the game manager's list, which is checked for a pair once
 * it holds two entries. The marker is made on the first press and reused afterwards. Deselecting a
 * fish, or moving a finger, empties the whole shared list, not just one entry.
 */
#include "input/fish_selection.h"

#include "level/game_manager.h"

namespace finlines {

void RegisterFishSelection() {
  RegisterType<MergeScripts>("MergeScripts")
      .Field("selectPrefab", &MergeScripts::selectPrefab, "template of the selection marker")
      .Field("newSelection", &MergeScripts::newSelection,
             "the fish's selection marker, shown while it is selected")
      .Field("fishLevel", &MergeScripts::fishLevel, "the fish's level, 1 to 7")
      .Field("FishIncome", &MergeScripts::FishIncome, "not read")
      .Field("isSelected", &MergeScripts::isSelected, "the fish is selected for a merge")
      .Field("isdragabilities", &MergeScripts::isdragabilities,
             "true after a deselection, false after a selection; not read");
}

void MergeScripts::Start() {
  _gameManager = FindFirst<GameManager>();
}

void MergeScripts::OnMouseDown() {
  MakeMarkerOnce();
  // The old state is kept because the flag flips before the branch that depends on it.
  bool wasSelected = isSelected;
  isSelected = !isSelected;
  if (wasSelected) {
    SetActive(newSelection, false);
    isdragabilities = true;
    ClearSelectedFish();
  } else {
    SetActive(newSelection, true);
    isdragabilities = false;
    if (GameManager* game = _gameManager.get()) game->SelectedFish.push_back(&gameObject());
  }
}

void MergeScripts::Update() {
  // A finger that moves is drawing a path, so it cancels the merge selection; a mouse drag is no touch.
  const std::vector<Touch>& touches = input().touches;
  if (touches.empty()) return;
  // Only the first touch is looked at; a second finger that moves cancels nothing.
  touch = touches.front();
  if (touch.phase != TouchPhase::Moved) return;
  // No check that the finger is on this fish: the same touch reaches the Update of each running
  // fish, so they all drop their flag and marker together.
  isSelected = false;
  isdragabilities = true;
  SetActive(newSelection, false);
  ClearSelectedFish();
}

void MergeScripts::MakeMarkerOnce() {
  if (newSelection) return;
  Vec3 below = transform().position() - Vec3{0.0f, 0.01f, 0.0f};
  SceneObject* marker = Instantiate(selectPrefab, below);
  // With no marker made, newSelection stays empty and the next press tries again.
  if (!marker) return;
  marker->transform().SetParent(&gameObject(), true);
  marker->SetActive(false);
  newSelection = marker;
}

void MergeScripts::ClearSelectedFish() {
  if (GameManager* game = _gameManager.get()) game->SelectedFish.clear();
}

}  // namespace finlines
