#pragma once
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace finlines {

class GameManager;

// The shop: prices, the income level and the two purchases.
class ButtonManager : public Behaviour {
 public:
  TemplateRef FishPrefabs;
  TemplateRef IncomeImage;
  Handle<Label> AddFishMoneTXT;
  int32_t AddFishPrice = 0;
  Handle<Label> IncomePriceTXT;
  int32_t IncomePrice = 0;
  int32_t IncomeValue = 0;
  bool isAddBTNClick = false;
  bool isIncomBTNClick = false;

  // The income level upgrades stop at; a higher stored level earns as this one.
  static constexpr int32_t kTopIncomeLevel = 5;
  // The income label says "MAX" from here on, one upgrade before sales stop.
  static constexpr int32_t kIncomeShownAsMax = 4;

  bool IncomeShownAsMax() const { return IncomeValue >= kIncomeShownAsMax; }

  void Start();
  void Update();
  void AddFish();
  void Income();
  void ResetData();
  void OnDestroy();

 private:
  void ShowIncomePopup();

  Handle<GameManager> _gameManager;
};

// Makes the add-fish button pressable only while the money covers the fish price.
class addFishBtn : public Behaviour {
 public:
  void Start();
  void Update();

 private:
  Handle<Button> btn;
  Handle<ButtonManager> btnManager;
};

// Makes the income button pressable only while the money covers the upgrade price.
class addIncomBtn : public Behaviour {
 public:
  void Start();
  void Update();

 private:
  Handle<Button> btn;
  Handle<ButtonManager> btnManager;
};

}  // namespace finlines
