#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fish/fish_test_scene.h"
#include "platform/camera.h"
#include "platform/navigation.h"

namespace finlines {
namespace {

using testing::FishParts;

// A fish in a tank seen from above, drawn on at 30 frames per second.
class PathDrawingTest : public testing::FishSceneTest {
 protected:
  PathDrawingTest() {
    // Sets the marker rhythm the tests count on: one frame of 0.033 s is shorter than the sampling
    // interval of 0.05 s and two frames are longer, so every second frame places a marker.
    frameTime = 1.0f / 30.0f;
    SceneObject& eye = engine->scene().CreateObject("Camera");
    eye.SetTag("MainCamera");
    eye.transform().SetPosition(Vec3{0.0f, 10.0f, 0.0f});
    eye.transform().SetRotation(QuatFromEuler(Vec3{90.0f, 0.0f, 0.0f}));  // looking straight down
    camera = &eye.AddComponent<Camera>();
    SceneObject& floor = engine->scene().CreateObject("Floor");
    floor.transform().SetPosition(Vec3{0.0f, -1.0f, 0.0f});
    // The top face lies at -1 + 0.05 = -0.95, the height Floor() uses. The box ends 10 units from
    // the origin, so a pointer aimed at x = 40 hits nothing.
    floor.AddComponent<BoxCollider>().size = Vec3{20.0f, 0.1f, 20.0f};
    fish = AddFish("Fish", 1, Vec3{0.0f, 0.5f, 0.0f});
    line = &fish.object->AddComponent<LineRenderer>();
    fish.drawer->lr = line;
    fish.drawer->wayPoint = Template("Marker");
    Frames(1);
  }

  // A point on the floor's top face, where the pointer's ray lands.
  static Vec3 Floor(float x, float z) { return Vec3{x, -0.95f, z}; }
  PointerState& pointer() { return engine->input().pointer; }
  // Needs the camera to exist already; the conversion to Vec2 drops the depth from the screen
  // point.
  void PointAt(Vec3 world) { pointer().position = Vec2(camera->WorldToScreenPoint(world)); }

  // Presses the pointer over a point of the world (a fish, to start a drawing) for one frame.
  void Press(Vec3 world) {
    PointAt(world);
    pointer().wentDown = true;
    pointer().held = true;
    Frames(1);
    // Only the down flag is cleared. The pointer stays held until Release, so the DragTo frames in
    // between belong to the same drawing.
    pointer().wentDown = false;
  }
  void DragTo(Vec3 world) {
    PointAt(world);
    Frames(1);
  }
  void Release() {
    pointer().held = false;
    pointer().wentUp = true;
    Frames(1);
    pointer().wentUp = false;
  }
  // Press on the fish, then one frame at each point; markers come every second frame.
  void Draw(const std::initializer_list<Vec3>& points) {
    Press(fish.object->transform().position());
    for (Vec3 p : points) DragTo(p);
  }

  std::vector<Vec3> MarkerPositions() const {
    std::vector<Vec3> out;
    for (const ObjectRef& m : fish.drawer->wayPoints) out.push_back(m->transform().position());
    return out;
  }
  bool Wandering(const FishParts& f) const { return f.wanderer->enabled() && f.agent->enabled(); }
  Vec3 FishAt() const { return fish.object->transform().position(); }

  // Follows until the drawer stops, checking every frame's step against the follow speed.
  void FollowToTheEnd() {
    // The cap of 600 frames, 20 s, keeps a fish that never arrives from hanging the test; the
    // check after the loop then fails.
    for (int frame = 0; frame < 600 && fish.drawer->move; ++frame) {
      Vec3 before = FishAt();
      Frames(1);
      // At 1.25 units per second a frame may move the fish by about 0.042; the small extra allows
      // for rounding.
      EXPECT_LE(glm::distance(before, FishAt()), 1.25f * frameTime + 1e-5f);
    }
    EXPECT_FALSE(fish.drawer->move);
  }

  // Gestures that select a fish rather than draw.
  void Tap() {
    Press(FishAt());
    Release();
  }
  void TapInOneFrame() {
    PointAt(FishAt());
    pointer().wentDown = true;
    // Both edges fall in the same frame and held is never set, as with a tap shorter than a frame.
    pointer().wentUp = true;
    Frames(1);
    pointer().wentDown = false;
    pointer().wentUp = false;
  }
  void DragOffTheTank() {
    Press(FishAt());
    DragTo(Floor(40.0f, 0.0f));
    // Repeated because a marker falls due only every second frame; a single drag frame would place
    // none even over the floor.
    DragTo(Floor(40.0f, 0.0f));
    Release();
  }

  Camera* camera = nullptr;
  LineRenderer* line = nullptr;
  FishParts fish;
};

TEST_F(PathDrawingTest, PlacesAMarkerEverySecondFrameAtTheFishsHeight) {
  EXPECT_FALSE(line->enabled());  // hidden until the first press
  Press(FishAt());
  EXPECT_TRUE(line->enabled());
  EXPECT_EQ(fish.drawer->wayPoints.size(), 1u);  // the press frame samples: more than 0.05 s have passed
  std::vector<size_t> counts;
  for (int i = 1; i <= 8; ++i) {
    DragTo(Floor(0.2f * float(i), 0.0f));
    counts.push_back(fish.drawer->wayPoints.size());
  }
  // The press frame took the first sample, so the next ones fall in drag frames 2, 4, 6 and 8.
  EXPECT_EQ(counts, (std::vector<size_t>{1, 2, 2, 3, 3, 4, 4, 5}));
  std::vector<Vec3> markers = MarkerPositions();
  // Point 0 of the line is the fish itself, which moves marker i to point i + 1.
  ASSERT_EQ(line->positionCount(), int(markers.size()) + 1);
  EXPECT_EQ(line->GetPosition(0), FishAt());
  for (size_t i = 0; i < markers.size(); ++i) {
    EXPECT_FLOAT_EQ(markers[i].y, 0.5f) << "marker " << i;  // the floor under the pointer lies at -0.95
    EXPECT_EQ(line->GetPosition(int(i) + 1), markers[i]);
  }
  // Marker 2 comes from drag frame 4, at 0.2 * 4 = 0.8. It keeps the x of the floor hit, and only
  // its height is replaced by the fish's.
  EXPECT_NEAR(markers[2].x, 0.8f, 1e-4f);
  EXPECT_FALSE(Wandering(fish));
}

TEST_F(PathDrawingTest, FishWalksMarkersOneToTheLastAndWandersAgain) {
  // The press and drag frames 2, 4 and 6 place the four markers, at (0, 0), (0.5, 0), (0.5, 0.5)
  // and (1, 0.5) in x and z.
  Draw({Floor(0.25f, 0), Floor(0.5f, 0), Floor(0.5f, 0.25f), Floor(0.5f, 0.5f), Floor(0.75f, 0.5f),
        Floor(1.0f, 0.5f)});
  std::vector<Vec3> markers = MarkerPositions();
  ASSERT_EQ(markers.size(), 4u);
  Release();
  EXPECT_TRUE(fish.drawer->move);
  EXPECT_EQ(line->positionCount(), 4);  // the fish and the three markers ahead of it
  std::vector<Vec3> visited;
  for (int frame = 0; frame < 600 && fish.drawer->move; ++frame) {
    size_t ahead = fish.drawer->wayPoints.size();
    Vec3 before = FishAt();
    Frames(1);
    EXPECT_LE(glm::distance(before, FishAt()), 1.25f * frameTime + 1e-5f);
    // An arrival shows as a shorter marker list or, at the end of the line, as move going false.
    // The position is taken in that same frame, before the fish walks on.
    if (fish.drawer->wayPoints.size() < ahead || !fish.drawer->move) visited.push_back(FishAt());
  }
  // Marker 0 lies where the fish was pressed and is not walked to, so four markers give three
  // stops.
  ASSERT_EQ(visited.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(glm::distance(visited[i], markers[i + 1]), 0.0f, 1e-5f);
  EXPECT_TRUE(fish.drawer->wayPoints.empty());
  EXPECT_EQ(line->positionCount(), 1);
  EXPECT_EQ(line->GetPosition(0), FishAt());
  EXPECT_TRUE(Wandering(fish));
  RunSeconds(0.2);
  EXPECT_EQ(CountNamed("Marker"), 0);
}

TEST_F(PathDrawingTest, AStalledFrameMovesAtMostItsShareAndSkipsNoMarker) {
  Draw({Floor(0.5f, 0), Floor(1.0f, 0), Floor(1.5f, 0), Floor(2.0f, 0)});  // markers at x = 0, 1, 2
  ASSERT_EQ(fish.drawer->wayPoints.size(), 3u);
  Release();
  Vec3 from = FishAt();
  // 0.5 s at 1.25 units per second is 0.625, the full share of the long frame.
  engine->Step(0.5f);
  EXPECT_NEAR(glm::distance(from, FishAt()), 0.625f, 1e-5f);
  // Only 0.375 is left to the marker at x = 1, so the rest of this frame's 0.625 is given up.
  engine->Step(0.5f);
  EXPECT_NEAR(FishAt().x, 1.0f, 1e-5f);  // lands on the marker instead of passing it
  EXPECT_EQ(fish.drawer->wayPoints.size(), 2u);
}

TEST_F(PathDrawingTest, DropPointContactDropsTheRestOfTheLineInTheSameFrame) {
  // Leaves route 1 as the only possible draw, so isHandel1 is the flag to expect.
  level->maxWaypoint = 2;
  SceneObject& drop = engine->scene().CreateObject("Drop");
  drop.SetTag("dropPoint");
  // At the fish's height and across the line's middle, so the contact comes while markers up to x
  // = 2 are still ahead.
  drop.transform().SetPosition(Vec3{1.0f, 0.5f, 0.0f});
  drop.AddComponent<BoxCollider>().isTrigger = true;
  drop.GetComponent<BoxCollider>()->size = Vec3{0.2f};
  RunSeconds(1.6);  // the protection window is over
  Draw({Floor(0.25f, 0), Floor(0.5f, 0), Floor(0.75f, 0), Floor(1.0f, 0), Floor(1.25f, 0), Floor(1.5f, 0),
        Floor(1.75f, 0), Floor(2.0f, 0)});
  Release();
  bool handedOver = false;
  for (int frame = 0; frame < 300 && !handedOver; ++frame) {
    // Read before the frame runs, because the contact empties the list within it; this proves that
    // there was a rest of the line to drop.
    bool hadMarkers = fish.drawer->wayPoints.size() >= 2;
    Frames(1);
    handedOver = fish.actor->setWayPoint != 0;
    if (!handedOver) continue;
    EXPECT_TRUE(hadMarkers);
    EXPECT_TRUE(fish.drawer->wayPoints.empty());
    EXPECT_FALSE(fish.drawer->move);
    EXPECT_EQ(line->positionCount(), 1);
    EXPECT_TRUE(fish.actor->isHandel1);  // the route took over in that frame
  }
  ASSERT_TRUE(handedOver);
  // The fish has not reached the next marker at 1.5, so the follow did not carry on after the
  // contact.
  EXPECT_LT(FishAt().x, 1.5f);
  EXPECT_FALSE(Wandering(fish));
  Frames(3);
  EXPECT_FALSE(Wandering(fish));  // off for the route; the route's end switches them on
  EXPECT_EQ(CountNamed("Marker"), 0);
}

TEST_F(PathDrawingTest, PressDuringAFollowRestartsFromTheFishsPosition) {
  Draw({Floor(0.5f, 0), Floor(1.0f, 0), Floor(1.5f, 0), Floor(2.0f, 0)});
  Release();
  // Ten frames cover about 0.42 units, short of the marker at x = 1, so the follow is still under
  // way.
  Frames(10);
  ASSERT_TRUE(fish.drawer->move);
  // Copied before the press clears the list; the references then show that the marker objects
  // themselves are gone, not just their entries.
  std::vector<ObjectRef> old = fish.drawer->wayPoints;
  Vec3 stoppedAt = FishAt();
  Press(stoppedAt);
  EXPECT_FALSE(fish.drawer->move);
  for (const ObjectRef& m : old) EXPECT_FALSE(m);
  EXPECT_EQ(line->GetPosition(0), stoppedAt);
  EXPECT_EQ(fish.drawer->currentWayPoint, 0);
  DragTo(Floor(stoppedAt.x, 1.0f));
  // The second frame at the same point is the one in which the marker falls due.
  DragTo(Floor(stoppedAt.x, 1.0f));
  EXPECT_EQ(FishAt(), stoppedAt);  // still while drawing
  Release();
  FollowToTheEnd();
  EXPECT_NEAR(glm::distance(FishAt(), Vec3(stoppedAt.x, 0.5f, 1.0f)), 0.0f, 1e-5f);
  EXPECT_TRUE(Wandering(fish));
}

TEST_F(PathDrawingTest, TapLeavesTheFishWandering) {
  struct Case {
    const char* name;
    std::function<void()> gesture;
  };
  // None of these gestures leaves a marker beyond the one under the fish, so the release has
  // nothing to follow.
  const Case cases[] = {
      {"tap", [this] { Tap(); }},
      {"press and release in one frame", [this] { TapInOneFrame(); }},
      {"drag off the tank", [this] { DragOffTheTank(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 at = FishAt();
    c.gesture();
    EXPECT_FALSE(fish.drawer->move);
    EXPECT_FALSE(fish.drawer->drawing());
    EXPECT_TRUE(fish.drawer->wayPoints.empty());
    EXPECT_EQ(line->positionCount(), 1);
    EXPECT_TRUE(Wandering(fish));
    Frames(5);
    // Wandering is on, but the scene has no navigation mesh, so the fish stays put and its
    // position can be compared exactly.
    EXPECT_EQ(FishAt(), at);
    EXPECT_EQ(CountNamed("Marker"), 0);
  }
}

TEST_F(PathDrawingTest, DrawingOneFishLeavesTheOthersAlone) {
  FishParts other = AddFish("Other", 1, Vec3{3.0f, 0.5f, 0.0f});
  // The helpers act on the fixture's fish, so the swap makes them draw on the second one; a lookup
  // that took the first fish of the scene would then move the wrong one.
  std::swap(other, fish);  // draw on the fish made second
  line = &fish.object->AddComponent<LineRenderer>();
  fish.drawer->lr = line;
  fish.drawer->wayPoint = Template("Marker");
  Frames(1);
  Draw({Floor(3.5f, 0), Floor(4.0f, 0), Floor(4.5f, 0), Floor(5.0f, 0)});
  EXPECT_FALSE(Wandering(fish));
  EXPECT_TRUE(Wandering(other));
  Release();
  Frames(2);
  // A follow may end for a route request of its own fish only, so move must survive this frame.
  other.actor->isfollowPath = true;  // the other fish asks for a route
  Frames(1);
  EXPECT_TRUE(fish.drawer->move);
  other.actor->isfollowPath = false;
  FollowToTheEnd();
  EXPECT_NEAR(FishAt().x, 5.0f, 1e-5f);
  EXPECT_TRUE(Wandering(fish));
}

// The fish's floor at its height, in two parts with a hole between x = 1 and x = 2, as round the drop
// point or the shark's lane of a level.
class PathDrawingOverAHoleTest : public PathDrawingTest {
 protected:
  PathDrawingOverAHoleTest() {
    for (auto [x, width] : {std::pair{-2.0f, 6.0f}, std::pair{3.5f, 3.0f}}) {
      SceneObject& part = engine->scene().CreateObject("Floor");
      part.transform().SetPosition(Vec3{x, 0.45f, 0.0f});
      part.AddComponent<NavMeshSurface>().size = Vec3{width, 0.1f, 6.0f};
    }
    engine->scene().navigation().Build(engine->scene().navSettings);
    fish.agent->speed = 0.5f;
    fish.agent->angularSpeed = 180.0f;
    Frames(1);
  }

  // A line from the fish that ends over the hole, followed to its end.
  void DrawIntoTheHole() {
    Draw({Floor(0.5f, 0.2f), Floor(1.0f, 0.3f), Floor(1.3f, 0.4f), Floor(1.3f, 0.4f)});
    Release();
    FollowToTheEnd();
    ASSERT_NEAR(FishAt().x, 1.3f, 1e-4f);
  }
  std::optional<Vec3> FloorUnder(Vec3 p) const {
    return engine->scene().navigation().SamplePosition(p, 0.01f);
  }
  float Yaw() const { return EulerFromQuat(fish.object->transform().rotation()).y; }
};

TEST_F(PathDrawingOverAHoleTest, ALineEndingOverTheHoleLeavesTheFishToSwimToTheNearestFloor) {
  DrawIntoTheHole();
  ASSERT_FALSE(FloorUnder(FishAt()).has_value());
  const Vec3 nearest = *engine->scene().navigation().SamplePosition(FishAt(), 5.0f);
  EXPECT_LT(nearest.x, 1.0f);  // the near side, not the far one
  EXPECT_FALSE(fish.drawer->steering());
  EXPECT_TRUE(fish.actor->returningToFloor());
  int frames = 0;
  for (; frames < 120 && fish.actor->returningToFloor(); ++frames) {
    EXPECT_FALSE(Wandering(fish));
    const Vec3 before = FishAt();
    const float yaw = Yaw();
    Frames(1);
    EXPECT_LE(glm::distance(before, FishAt()), 0.5f * frameTime + 1e-5f) << "frame " << frames;
    float turned = std::fabs(Yaw() - yaw);
    EXPECT_LE(std::min(turned, 360.0f - turned), 180.0f * frameTime + 1e-2f) << "frame " << frames;
  }
  EXPECT_NEAR(float(frames), glm::distance(Vec3(1.3f, 0.5f, 0.4f), nearest) / (0.5f * frameTime), 1.5f);
  EXPECT_NEAR(glm::distance(FishAt(), nearest), 0.0f, 1e-4f);
  EXPECT_TRUE(Wandering(fish));
  Frames(2);
  EXPECT_LT(glm::distance(FishAt(), nearest), 1e-3f) << "the agent put it elsewhere";
}

// Whatever takes the fish while it swims back keeps it: a new drawing, its route, or a merge or the
// tutorial holding it still.
enum class Taker { Press, Route, HeldStill };
void PrintTo(Taker t, std::ostream* os) {
  *os << (t == Taker::Press ? "Press" : t == Taker::Route ? "Route" : "HeldStill");
}

class SwimBackTakenTest : public PathDrawingOverAHoleTest, public ::testing::WithParamInterface<Taker> {};

TEST_P(SwimBackTakenTest, TheWayBackEndsWhenSomethingElseTakesTheFish) {
  DrawIntoTheHole();
  Frames(5);
  ASSERT_TRUE(fish.actor->returningToFloor());
  const Vec3 at = FishAt();
  switch (GetParam()) {
    case Taker::Press:
      Press(at);
      EXPECT_TRUE(fish.drawer->drawing());
      break;
    case Taker::Route:
      fish.actor->OnTriggerEnter(Touching("dropPoint"));
      Frames(1);
      EXPECT_NE(fish.actor->setWayPoint, 0);
      break;
    case Taker::HeldStill:
      fish.actor->SetWandering(false);
      break;
  }
  EXPECT_FALSE(fish.actor->returningToFloor());
  EXPECT_FALSE(Wandering(fish));
  if (GetParam() == Taker::Route) return;  // the route moves it now
  Frames(5);
  EXPECT_EQ(FishAt(), at) << "the way back went on";
}

INSTANTIATE_TEST_SUITE_P(Takers, SwimBackTakenTest,
                         ::testing::Values(Taker::Press, Taker::Route, Taker::HeldStill),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
}  // namespace finlines
