#pragma once
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/render_data.h"
#include "platform/settings_store.h"
#include "platform/ui.h"

namespace finlines {

class MergeScripts;

// The level controller: money, level number and price, completion, the fish census, the auto-spawn, the
// collider refresh, the respawn and census save of saved progress, and the merge of selected pairs.
// A stored count beyond this is a damaged save, not a tank (long play peaks near 50 fish in all). Seven
// levels at this count (1,400 fish) still play faster than real time; seven at 1,000 did not.
inline constexpr int32_t kMostFishPerLevel = 200;

// Every key the game writes to the settings store; the store keeps room for them whatever else it holds.
std::set<std::string, std::less<>> SavedProgressKeys();

class GameManager : public Behaviour {
 public:
  Handle<Label> MoneyText;
  Handle<Label> NextBTNPriceTXT;
  int32_t Money = 0;
  int32_t maxWaypoint = 2;
  ObjectRef MoneyImage;
  ObjectRef handel1;
  ObjectRef handel2;
  ObjectRef handel3;
  ObjectRef SharkObject;
  std::vector<TemplateRef> LevelUpFish;
  std::vector<TemplateRef> LvlUpFishIcon;
  TemplateRef GlowFX;
  Handle<TextMesh> Update_Text;
  std::vector<ObjectRef> SelectedFish;
  std::vector<ObjectRef> OnscreenFishs;
  std::vector<ObjectRef> objectOnscreen;
  int32_t fishCount = 0;
  TemplateRef FishPrefabs;
  bool isMerged = false;
  bool isMPath = false;
  bool isMergeAgain = false;
  bool isGameComplete = false;
  int32_t nextLvlPrice = 0;
  ObjectRef NextButton;
  ObjectRef MergePos;
  PathType pathsystem = PathType::CatmullRom;
  std::vector<Vec3> M_Path_1{Vec3{0.0f}, Vec3{0.0f}, Vec3{0.0f}};
  std::vector<Vec3> M_Path_2{Vec3{0.0f}, Vec3{0.0f}, Vec3{0.0f}};
  int32_t levelNumber = 0;
  int32_t attemptNum = 0;
  Handle<Label> levelText;
  bool isGameStart = false;

  // The level controller of the running level; empty until the first one has started.
  static inline Handle<GameManager> gManager;

  void Start();
  void Update();
  void OnDestroy();

  // Saved progress.
  void LoadData();
  void SaveOnScreenFishNumber();
  // A purchase: `Money` and the census at once, in one write to the store.
  void SaveMoneyAndFishNumber();

  // Repeating tasks.
  Task FishOnScreen();
  Task GenaretAutioFish();
  Task CheckPlayer();

  // Merge tasks.
  Task CallFishForPath();
  Task UnlockLVL2();
  Task UnlockLVL3();
  Task UnlockLVL4();
  Task UnlockLVL5();
  Task UnlockLVL6();
  Task UnlockLVL7();
  Task LevelUpdateFish();

  // The fish count of a level (1 to 7) as last read from or written to the store; 0 for other levels.
  int32_t storedFishCount(int level) const;

 private:
  struct MergePair {
    ObjectRef a, b;
  };

  void ShowLabels();
  void ShowCompletion();
  void TakeCensus();
  void RefreshColliders();
  SceneObject* SpawnInTank(const TemplateRef& fish);
  const TemplateRef* TemplateOfLevel(int level) const;
  static int32_t GameManager::*CountField(int level);
  std::vector<ObjectRef> CensusForSave() const;
  void WriteCensus(std::span<const StoreWrite> alongside);
  int32_t ReadStored(std::string_view key, int32_t lowest, int32_t highest);

  // The i-th selected fish; empty when the list is shorter.
  ObjectRef SelectedFishAt(size_t i) const { return i < SelectedFish.size() ? SelectedFish[i] : ObjectRef{}; }
  void CheckPair();
  void DropGoneFish();
  bool PairUnderWay() const;
  void StartMerge(int level);
  Task LevelUpTask(int level);  // the named task of the target level
  void RejectPair();
  void JumpPairTogether();
  Task LevelUpSequence(int level);
  void MakeLevelUp(int level);
  bool GlowAndRemovePair();  // false when the list no longer holds the pair's second fish
  void ReleaseBrokenPair(const MergePair& pair);

  std::string tagName = "fish";
  int sceneLoaded = -1;  // build index of the active scene at start
  Handle<MergeScripts> _mergeScript;
  int32_t lvl1Fish = 0, lvl2Fish = 0, lvl3Fish = 0, lvl4Fish = 0, lvl5Fish = 0, lvl6Fish = 0, lvl7Fish = 0;
  bool completionReported_ = false;
  std::vector<MergePair> mergesUnderWay_;  // pairs whose merge tasks have not finished
};

}  // namespace finlines
