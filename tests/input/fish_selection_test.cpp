/*
 * Checks how taps fill the GameManager's SelectedFish list, how the marker under a fish appears
 * and hides, and what cancels a selection. Tap calls OnMouseDown directly and its effects are read
 * at once, while the touch and press tests write engine input and need a frame to have it read.
 * The list is shared, but the isSelected flag and the marker belong to each fish, so the two can
 * differ after a deselection and are checked separately.
 */
#include "input/fish_selection.h"

#include "level/game_manager.h"
#include "platform/physics.h"
#include "support/engine_fixture.h"

namespace finlines::testing {
namespace {

// Fish with a selection component each and a level controller that owns the list. The controller is
// switched off so that its pair check leaves the list as the taps made it.
class FishSelectionTest : public EngineFixture {
 protected:
  void SetUp() override {
    // A and B have the same level and a marker template; C has another level and no template, for
    // the case where neither is needed.
    OpenSceneText(R"({
      "templates": [{"name": "Marker"}],
      "objects": [
        {"name": "A", "tag": "fish", "position": [1, 0.5, 2],
         "components": [{"type": "MergeScripts", "fishLevel": 1, "selectPrefab": "#Marker"}]},
        {"name": "B", "tag": "fish", "position": [-1, 0.5, 0],
         "components": [{"type": "MergeScripts", "fishLevel": 1, "selectPrefab": "#Marker"}]},
        {"name": "C", "tag": "fish", "components": [{"type": "MergeScripts", "fishLevel": 9}]}
      ]})");
    // Switched off before the first frame, so no update of its own can run ahead of a test.
    scene().CreateObject("Level").AddComponent<GameManager>().SetEnabled(false);
    Frames(1);
  }

  // The name must exist in the scene, because the result of the lookup is dereferenced unchecked.
  SceneObject& Fish(const char* name) { return *scene().FindByName(name); }
  MergeScripts& Selection(const char* name) { return *Fish(name).GetComponent<MergeScripts>(); }
  void Tap(const char* name) { Selection(name).OnMouseDown(); }
  // A reference to the live list, not a copy, so each call shows the current state. The lookup
  // finds the controller although it is switched off.
  std::vector<ObjectRef>& List() { return scene().FindFirst<GameManager>()->SelectedFish; }
  bool MarkerShown(const char* name) {
    // The reference is empty until the first tap makes a marker, so it is tested before
    // activeSelf; never made and hidden both count as not shown.
    const ObjectRef& marker = Selection(name).newSelection;
    return marker && marker->activeSelf();
  }
};

TEST_F(FishSelectionTest, FirstTapMakesTheMarkerJustBelowTheFishAndSelectsIt) {
  Tap("A");
  MergeScripts& a = Selection("A");
  ASSERT_TRUE(a.newSelection);
  SceneObject& marker = *a.newSelection;
  EXPECT_EQ(marker.transform().parent(), &Fish("A"));
  Vec3 p = marker.transform().position();
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  // The marker sits 0.01 below the fish: 0.5 - 0.01 = 0.49.
  EXPECT_FLOAT_EQ(p.y, 0.49f);
  EXPECT_FLOAT_EQ(p.z, 2.0f);
  EXPECT_TRUE(MarkerShown("A"));
  EXPECT_TRUE(a.isSelected);
  EXPECT_FALSE(a.isdragabilities);
  ASSERT_EQ(List().size(), 1u);
  EXPECT_EQ(List()[0].get(), &Fish("A"));
}

TEST_F(FishSelectionTest, TheMarkerFollowsTheFishAndIsMadeOnce) {
  Tap("A");
  // Kept from the first tap so that a marker made anew by a later one would compare unequal.
  ObjectRef marker = Selection("A").newSelection;
  Fish("A").transform().SetPosition(Vec3{0.0f, 1.0f, 0.0f});
  // No frame runs after the move: as a child of the fish the marker follows at once, to 1.0 -
  // 0.01.
  EXPECT_FLOAT_EQ(marker->transform().position().y, 0.99f);
  // These two taps deselect and select again, which must hide and show the same marker.
  Tap("A");
  Tap("A");
  EXPECT_EQ(Selection("A").newSelection, marker);
}

TEST_F(FishSelectionTest, TwoTapsListBothFishInTapOrder) {
  // B goes first although A comes first in the scene, so tap order cannot be mistaken for scene
  // order.
  Tap("B");
  Tap("A");
  ASSERT_EQ(List().size(), 2u);
  EXPECT_EQ(List()[0].get(), &Fish("B"));
  EXPECT_EQ(List()[1].get(), &Fish("A"));
  EXPECT_TRUE(MarkerShown("A"));
  EXPECT_TRUE(MarkerShown("B"));
}

TEST_F(FishSelectionTest, ASecondTapDeselectsAndEmptiesTheWholeList) {
  Tap("A");
  Tap("B");
  // Deselecting B also drops A from the list, since the list is emptied and not searched for one
  // entry.
  Tap("B");
  EXPECT_TRUE(List().empty());
  EXPECT_FALSE(Selection("B").isSelected);
  EXPECT_FALSE(MarkerShown("B"));
  EXPECT_TRUE(Selection("B").isdragabilities);
  // The other fish is no longer listed but keeps its own mark until it is tapped or a finger moves.
  EXPECT_TRUE(Selection("A").isSelected);
  EXPECT_TRUE(MarkerShown("A"));
}

TEST_F(FishSelectionTest, AFishOfAnyLevelAndWithoutAMarkerTemplateCanBeSelected) {
  Tap("C");
  EXPECT_TRUE(Selection("C").isSelected);
  // Without a template the marker reference stays empty, and the selection must work all the same.
  EXPECT_FALSE(Selection("C").newSelection);
  EXPECT_EQ(List().size(), 1u);
}

struct TouchCase {
  const char* name;
  TouchPhase phase;
  bool cancels;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const TouchCase& c, std::ostream* os) {
  *os << c.name;
}

// The parameter comes in through WithParamInterface because the base fixture already derives from
// the test class.
class TouchCancelTest : public FishSelectionTest, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(TouchCancelTest, OnlyAMovedFirstTouchCancelsEverySelection) {
  Tap("A");
  Tap("B");
  // The id of 7 is arbitrary; the touch counts because it stands first in the list.
  engine->input().touches = {Touch{7, GetParam().phase, Vec2{100.0f, 200.0f}}};
  Frames(1);
  bool cancelled = List().empty();
  EXPECT_EQ(cancelled, GetParam().cancels);
  // Flag, marker and isdragabilities must switch together on both fish, although only one finger
  // moved and it touched neither.
  for (const char* fish : {"A", "B"}) {
    EXPECT_EQ(Selection(fish).isSelected, !GetParam().cancels) << fish;
    EXPECT_EQ(MarkerShown(fish), !GetParam().cancels) << fish;
    EXPECT_EQ(Selection(fish).isdragabilities, GetParam().cancels) << fish;
  }
}

// The last argument names each instance after its phase instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Phases, TouchCancelTest,
                         ::testing::Values(TouchCase{"Began", TouchPhase::Began, false},
                                           TouchCase{"Moved", TouchPhase::Moved, true},
                                           TouchCase{"Stationary", TouchPhase::Stationary, false},
                                           TouchCase{"Ended", TouchPhase::Ended, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FishSelectionTest, OnlyTheFirstTouchCounts) {
  Tap("A");
  // The moving finger stands second and the first one rests, so nothing may be cancelled.
  engine->input().touches = {Touch{1, TouchPhase::Stationary, Vec2{0.0f}},
                             Touch{2, TouchPhase::Moved, Vec2{5.0f}}};
  Frames(1);
  EXPECT_EQ(List().size(), 1u);
}

TEST_F(FishSelectionTest, AMouseDragCancelsNothing) {
  Tap("A");
  InputState& input = engine->input();
  input.pointer.held = true;
  // The pointer travels 90 pixels while the list of touches stays empty, so pointer movement alone
  // must not count as a moved touch.
  for (int i = 0; i < 10; ++i) {
    input.pointer.position = Vec2{100.0f + 10.0f * float(i), 300.0f};
    Frames(1);
  }
  EXPECT_EQ(List().size(), 1u);
  EXPECT_TRUE(Selection("A").isSelected);
  EXPECT_TRUE(MarkerShown("A"));
}

// Presses through the engine: the pointer goes down over the fish's tap collider.
class FishPressTest : public FishSelectionTest {
 protected:
  void SetUp() override {
    // Has to run first, because it creates fish A, which gets its collider below.
    FishSelectionTest::SetUp();
    SceneObject& camera = scene().CreateObject("Main Camera");
    camera.SetTag("MainCamera");
    // Shares x and y with fish A and stands 7 units in front of it, so the fish lies straight
    // ahead.
    camera.transform().SetPosition(Vec3{1.0f, 0.5f, -5.0f});
    camera.AddComponent<Camera>();
    Fish("A").AddComponent<BoxCollider>().size = Vec3{0.5f};
    Frames(1);
  }
  void PressOn(const char* name) {
    InputState& input = engine->input();
    Vec3 screen = scene().mainCamera()->WorldToScreenPoint(Fish(name).transform().position());
    input.pointer.position = Vec2{screen.x, screen.y};
    // The down flag is set for one frame only, and a second frame runs with the pointer up.
    // Without that, the next call would continue the old press instead of starting a new one.
    input.pointer.wentDown = true;
    input.pointer.held = true;
    Frames(1);
    input.pointer.wentDown = false;
    input.pointer.held = false;
    Frames(1);
  }
};

TEST_F(FishPressTest, APressOnTheFishSelectsItAndASecondPressDeselects) {
  PressOn("A");
  EXPECT_TRUE(Selection("A").isSelected);
  EXPECT_EQ(List().size(), 1u);
  PressOn("A");
  EXPECT_FALSE(Selection("A").isSelected);
  EXPECT_TRUE(List().empty());
}

TEST_F(FishPressTest, AFishWithItsColliderOffCannotBeSelected) {
  // The pointer still goes down at the same place, but with the collider off there is nothing for
  // the press to hit.
  Fish("A").GetComponent<BoxCollider>()->SetEnabled(false);
  PressOn("A");
  EXPECT_FALSE(Selection("A").isSelected);
  EXPECT_TRUE(List().empty());
}

}  // namespace
}  // namespace finlines::testing
