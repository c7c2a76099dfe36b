#pragma once
#include "platform/behaviour.h"

namespace finlines {

class GameManager;

// Holds a fish's level and turns taps into the merge selection.
void RegisterFishSelection();

class MergeScripts : public Behaviour {
 public:
  TemplateRef selectPrefab;  // designer-set
  ObjectRef newSelection;
  int32_t fishLevel = 1;
  int32_t FishIncome = 0;
  bool isSelected = false;
  bool isdragabilities = false;

  void Start();
  void Update();
  void OnMouseDown();

 private:
  void MakeMarkerOnce();
  void ClearSelectedFish();

  Touch touch;
  Handle<GameManager> _gameManager;
};

}  // namespace finlines
