/*
 * Steps an engine by hand to check two path movers. The drawing tests turn floor points into
 * pointer positions, call the press handler themselves and let frames take samples; the release
 * starts a run, which is followed through log lines, the line renderer and the car's position. The
 * last test times a task in an engine of its own. Pointer state has to be set before the frame
 * that reads it.
 */
#include <fmt/format.h>

#include <string>
#include <vector>

#include "input/path_movers.h"
#include "platform/camera.h"
#include "platform/physics.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

// A car on a floor seen from above; its line is drawn by a pointer whose press the test delivers.
class CarPathDrawTest : public testing::EngineFixture {
 protected:
  CarPathDrawTest() {
    NewScene();
    SceneObject& eye = scene().CreateObject("Camera");
    eye.transform().SetPosition(Vec3{0.0f, 10.0f, 0.0f});
    eye.transform().SetRotation(QuatFromEuler(Vec3{90.0f, 0.0f, 0.0f}));
    camera = &eye.AddComponent<Camera>();
    SceneObject& floor = scene().CreateObject("Floor");
    floor.transform().SetPosition(Vec3{0.0f, -1.0f, 0.0f});
    floor.AddComponent<BoxCollider>().size = Vec3{40.0f, 0.1f, 40.0f};
    car = &scene().CreateObject("Car");
    car->transform().SetPosition(Vec3{0.0f, 0.5f, 0.0f});
    line = &car->AddComponent<LineRenderer>();
    mover = &car->AddComponent<CarPathDraw>();
    mover->lr = line;
    Frames(1);
  }

  PointerState& pointer() { return engine->input().pointer; }
  // Aims at the floor's upper surface: its centre at -1 plus half the 0.1 thickness gives y =
  // -0.95. Projecting through the camera lets tests speak in floor coordinates.
  void PointAt(float x, float z) {
    pointer().position = Vec2(camera->WorldToScreenPoint(Vec3{x, -0.95f, z}));
  }
  // Press, one frame per point (a sample every fourth frame at 60 per second), release.
  void Draw(const std::vector<Vec2>& points) {
    pointer().held = true;
    mover->OnMouseDown();
    for (Vec2 p : points) {
      PointAt(p.x, p.y);
      Frames(1);
    }
    pointer().held = false;
    // The release flag holds for one frame; left set, the next frame would see another release.
    pointer().wentUp = true;
    Frames(1);
    pointer().wentUp = false;
  }
  int LoggedCount(const std::string& prefix) const {
    int n = 0;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    for (const std::string& l : engine->log().lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // One point per frame on a straight line along +x, ending at `length`.
  static std::vector<Vec2> Stroke(float length, int frames) {
    std::vector<Vec2> out;
    // Counting from 1 leaves out the origin: Stroke(4, 16) gives x = 0.25, 0.5 and so on up to
    // exactly 4.
    for (int i = 1; i <= frames; ++i) out.push_back(Vec2{length * float(i) / float(frames), 0.0f});
    return out;
  }

  Camera* camera = nullptr;
  SceneObject* car = nullptr;
  LineRenderer* line = nullptr;
  CarPathDraw* mover = nullptr;
};

TEST_F(CarPathDrawTest, SamplesBecomeThePathPointsInOrder) {
  EXPECT_FALSE(line->enabled());
  Draw(Stroke(4.0f, 16));
  int n = line->positionCount();
  ASSERT_GT(n, 1);
  EXPECT_TRUE(Logged(fmt::format("positions {}", n)));
  EXPECT_TRUE(mover->isMove);
  std::vector<Vec3> path = mover->GetMovePathPoints();
  ASSERT_EQ(int(path.size()), n);
  EXPECT_NE(path.front(), car->transform().position());  // the first sample, not the car
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(path[size_t(i)], line->GetPosition(i));
    EXPECT_FLOAT_EQ(path[size_t(i)].y, 0.5f);  // at the car's height
    if (i > 0) {
      EXPECT_GT(path[size_t(i)].x, path[size_t(i) - 1].x);
    }
  }
}

TEST_F(CarPathDrawTest, RunLastsMoveSpeedSecondsWhateverItsLength) {
  for (float length : {1.0f, 8.0f}) {
    SCOPED_TRACE(length);
    // The first round leaves the car at the end of its line, so it is put back for the second
    // length.
    car->transform().SetPosition(Vec3{0.0f, 0.5f, 0.0f});
    Draw(Stroke(length, 16));
    Vec3 end = line->GetPosition(line->positionCount() - 1);
    double released = engine->time();
    // Log lines pile up over both rounds, so runs are counted as a difference.
    int runsBefore = LoggedCount("Car Controller ");
    // A 0.1 s delay precedes the 5 s run; two frames short of the end the car must still be under
    // way.
    RunSeconds(0.1 + 5.0 - 2 * frameTime);
    EXPECT_GT(glm::distance(car->transform().position(), end), 1e-3f);
    EXPECT_EQ(LoggedCount("Car Controller "), runsBefore);
    RunSeconds(2 * frameTime);
    EXPECT_NEAR(engine->time(), released + 5.1, 1e-6);
    EXPECT_NEAR(glm::distance(car->transform().position(), end), 0.0f, 1e-4f);
    EXPECT_EQ(LoggedCount("Car Controller "), runsBefore + 1);
    EXPECT_FALSE(mover->isMove);
    EXPECT_EQ(line->positionCount(), 0);
  }
}

// The second stroke takes two held frames and a release frame, 3/60 = 0.05 s, so its release falls
// inside the first one's delay and the single run follows the later line.
TEST_F(CarPathDrawTest, TwoReleasesWithinATenthOfASecondGiveOneRun) {
  Draw({{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
  Draw({{0.0f, 2.0f}, {0.0f, 2.0f}});  // within 0.1 s of the first release
  ASSERT_GT(line->positionCount(), 0);
  Vec3 laterEnd = line->GetPosition(line->positionCount() - 1);
  RunSeconds(0.2);
  EXPECT_EQ(LoggedCount("Move Path "), 1);
  RunSeconds(5.0);
  EXPECT_EQ(LoggedCount("Car Controller "), 1);
  EXPECT_NEAR(glm::distance(car->transform().position(), laterEnd), 0.0f, 1e-4f);
}

// Update is called directly, so no frame passes between press and release. An empty path must
// still reach the run's start and end log lines without moving the car.
TEST_F(CarPathDrawTest, ReleaseBeforeAnySampleRunsNowhere) {
  pointer().held = true;
  mover->OnMouseDown();
  pointer().held = false;
  pointer().wentUp = true;
  mover->Update();  // the timer is still below the sampling limit
  pointer().wentUp = false;
  EXPECT_TRUE(Logged("positions 0"));
  Vec3 at = car->transform().position();
  RunSeconds(5.5);
  EXPECT_EQ(car->transform().position(), at);
  EXPECT_TRUE(Logged("Move Path "));
  EXPECT_TRUE(Logged("Car Controller "));
}

// The first entry of shown is taken at 0.2 s, so the third is the 0.4 s frame, 0.3 s after the
// task began.
TEST(Path1Test, WaterDropShowsFromThreeToEightTenthsOfASecond) {
  RegisterGameTypes();
  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  Engine engine(options, store, events);
  Scene& scene = engine.NewScene();
  SceneObject& drop = scene.CreateObject("Drop");
  drop.SetActive(false);
  Path1& path = scene.CreateObject("Path").AddComponent<Path1>();
  path.AquariamWaterDrop = &drop;
  engine.Step(0.1f);
  EXPECT_EQ(path.wayIndex, 1);
  path.StartTask(path.WaterDropFX());
  std::vector<bool> shown;
  for (int i = 0; i < 10; ++i) {
    engine.Step(0.1f);
    shown.push_back(drop.activeSelf());
  }
  // Started at 0.1 s: shown at 0.4 .. 0.8 s, hidden from 0.9 s.
  EXPECT_EQ(shown, (std::vector<bool>{false, false, true, true, true, true, true, false, false, false}));
}

}  // namespace
}  // namespace finlines
