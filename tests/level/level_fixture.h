#pragma once
#include <fmt/format.h>

#include <string>
#include <vector>

#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/physics.h"
#include "support/engine_fixture.h"

namespace finlines::testing {

// Designer values of the fixture level that tests vary.
struct LevelDesign {
  int32_t nextLvlPrice = 100;
  int32_t addFishPrice = 10;
  int32_t incomePrice = 20;
  int32_t incomeValue = 0;
};

// A level scene with a level controller, a shop with its two gated buttons, labels, a merge point and
// fish templates of levels 1 to 7 that carry only what the level code touches (selection, tap collider,
// navigation agent, wanderer). "RoutedFish" adds a fish actor that is switched off, so its route flag
// stays where a test puts it.
class LevelFixture : public EngineFixture {
 protected:
  static std::string FishTemplate(const std::string& name, int level, const std::string& extra = "") {
    return fmt::format(
        R"({{"name": "{}", "tag": "fish", "components": [
            {{"type": "MergeScripts", "fishLevel": {}, "selectPrefab": "#Marker"}},
            {{"type": "BoxCollider", "isTrigger": true, "size": [0.3, 0.3, 0.3]}},
            {{"type": "NavAgent"}}, {{"type": "Ai"}}{}]}})",
        name, level, extra);
  }

  static std::string Templates() {
    std::string out = R"({"name": "Marker"}, {"name": "Glow"}, {"name": "IncomePopup"})";
    for (int level = 1; level <= 7; ++level) out += ",\n" + FishTemplate(fmt::format("Fish{}", level), level);
    for (int level = 2; level <= 7; ++level) out += fmt::format(R"(, {{"name": "Icon{}"}})", level);
    out += ",\n" + FishTemplate("RoutedFish", 1, R"(, {"type": "CharacterController", "enabled": false})");
    return out;
  }

  static std::string SceneJson(const LevelDesign& d) {
    return fmt::format(R"({{
      "name": "level-fixture",
      "templates": [{}],
      "objects": [
        {{"name": "Level", "components": [{{"type": "GameManager",
          "MoneyText": "@Canvas/Money", "NextBTNPriceTXT": "@Canvas/NextPrice", "levelText": "@Canvas/LevelText",
          "NextButton": "@Canvas/Next", "MergePos": "@MergePoint", "nextLvlPrice": {}, "maxWaypoint": 4,
          "FishPrefabs": "#Fish1", "GlowFX": "#Glow",
          "LevelUpFish": ["#Fish2", "#Fish3", "#Fish4", "#Fish5", "#Fish6", "#Fish7"],
          "LvlUpFishIcon": ["#Icon2", "#Icon3", "#Icon4", "#Icon5", "#Icon6", "#Icon7"]}}]}},
        {{"name": "MergePoint", "position": [0, 0.5, 0]}},
        {{"name": "Shop", "components": [{{"type": "ButtonManager", "FishPrefabs": "#Fish1",
          "IncomeImage": "#IncomePopup", "AddFishMoneTXT": "@Canvas/FishPrice", "AddFishPrice": {},
          "IncomePriceTXT": "@Canvas/IncomePrice", "IncomePrice": {}, "IncomeValue": {}}}]}},
        {{"name": "Canvas", "layer": "UI", "children": [
          {{"name": "Money", "components": [{{"type": "Label"}}]}},
          {{"name": "NextPrice", "components": [{{"type": "Label"}}]}},
          {{"name": "LevelText", "components": [{{"type": "Label"}}]}},
          {{"name": "FishPrice", "components": [{{"type": "Label"}}]}},
          {{"name": "IncomePrice", "components": [{{"type": "Label"}}]}},
          {{"name": "Next", "components": [{{"type": "UiRect"}}, {{"type": "Button"}}]}},
          {{"name": "AddFishButton", "components": [{{"type": "UiRect"}},
            {{"type": "Button", "onClick": {{"target": "@Shop", "method": "AddFish"}}}}, {{"type": "addFishBtn"}}]}},
          {{"name": "IncomeButton", "components": [{{"type": "UiRect"}},
            {{"type": "Button", "onClick": {{"target": "@Shop", "method": "Income"}}}}, {{"type": "addIncomBtn"}}]}}
        ]}}
      ]}})",
                       Templates(), d.nextLvlPrice, d.addFishPrice, d.incomePrice, d.incomeValue);
  }

  // Opens the level; nothing of it has started until the first frame.
  void OpenLevel(const LevelDesign& design = {}, int buildIndex = 3) {
    OpenSceneText(SceneJson(design), buildIndex);
  }

  // A fish placed before the first frame is part of the scene as it opens.
  SceneObject& PlaceFish(int level, Vec3 at = Vec3{0.0f}) {
    return *scene().Instantiate(scene().FindTemplate(fmt::format("Fish{}", level)), at);
  }
  SceneObject& PlaceTemplate(const std::string& name, Vec3 at = Vec3{0.0f}) {
    return *scene().Instantiate(scene().FindTemplate(name), at);
  }

  GameManager& game() { return *scene().FindFirst<GameManager>(); }
  ButtonManager& shop() { return *scene().FindFirst<ButtonManager>(); }
  std::string LabelText(const std::string& path) {
    return scene().FindByPath(path)->GetComponent<Label>()->text;
  }
  bool Interactable(const std::string& path) {
    return scene().FindByPath(path)->GetComponent<Button>()->interactable;
  }

  // Fish of the scene that are not on their way out, in creation order.
  std::vector<SceneObject*> LiveFish() {
    std::vector<SceneObject*> out;
    for (const ObjectRef& f : scene().FindActiveWithTag("fish")) {
      if (!f->removalPending()) out.push_back(f.get());
    }
    return out;
  }
  int LiveFishOfLevel(int level) {
    int n = 0;
    for (SceneObject* f : LiveFish()) n += f->GetComponent<MergeScripts>()->fishLevel == level ? 1 : 0;
    return n;
  }
  // Objects made from a template (copies keep the template's name) that still exist.
  int CountNamed(const std::string& name) {
    int n = 0;
    for (const auto& o : scene().objects()) n += o->name == name ? 1 : 0;
    return n;
  }
  std::vector<int32_t> StoredCounts() {
    std::vector<int32_t> out;
    for (int level = 1; level <= 7; ++level) out.push_back(store.GetInt(fmt::format("lvl{}Fish", level)));
    return out;
  }
  void StoreCounts(const std::vector<int32_t>& counts) {
    for (size_t i = 0; i < counts.size(); ++i) store.SetInt(fmt::format("lvl{}Fish", i + 1), counts[i]);
  }

  // Events of a service and kind, e.g. ("analytics", "progression").
  std::vector<ServiceEvent> EventsOf(const std::string& service, const std::string& kind) {
    std::vector<ServiceEvent> out;
    for (const ServiceEvent& e : events.events) {
      if (e.service == service && e.kind == kind) out.push_back(e);
    }
    return out;
  }

  // Taps a fish the way a press over its collider does.
  void Tap(SceneObject& fish) { fish.GetComponent<MergeScripts>()->OnMouseDown(); }
};

}  // namespace finlines::testing
