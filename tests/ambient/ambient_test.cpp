#include <cmath>
#include <string>
#include <vector>

#include "ambient/ai_movement.h"
#include "ambient/destroyer.h"
#include "ambient/random_walker.h"
#include "ambient/spinner.h"
#include "platform/physics.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

// Heading in the horizontal plane, in degrees.
float Yaw(const SceneObject& object) {
  Vec3 f = object.transform().forward();
  return glm::degrees(std::atan2(f.x, f.z));
}

float YawDelta(float before, float after) {
  float d = after - before;
  while (d > 180.0f) d -= 360.0f;
  while (d < -180.0f) d += 360.0f;
  return d;
}

int CountLines(Engine& engine, const std::string& line) {
  int n = 0;
  for (const std::string& l : engine.log().lines()) n += l == line ? 1 : 0;
  return n;
}

class AmbientTest : public testing::EngineFixture {
 protected:
  AmbientTest() { NewScene(); }
};

// --- AiMovementScripts ------------------------------------------------------------------------------

struct WanderRun {
  std::vector<float> turns;  // signed degrees of each turning burst, in order
  int framesWalkingAndTurning = 0;
  size_t mostTasks = 0;
};

// Runs a wanderer for `seconds`, cutting its motion into turning bursts and checking what overlaps.
WanderRun RunWanderer(Engine& engine, float dt, SceneObject& object, double seconds) {
  WanderRun run;
  RigidBody& body = *object.GetComponent<RigidBody>();
  float turning = 0.0f;
  int frames = static_cast<int>(seconds / dt);
  for (int i = 0; i < frames; ++i) {
    float yaw = Yaw(object);
    float speed = glm::length(body.velocity);
    engine.Step(dt);
    float d = YawDelta(yaw, Yaw(object));
    bool turned = std::fabs(d) > 1e-3f;
    bool walked = glm::length(body.velocity) > speed + 1e-4f;
    if (turned && walked) ++run.framesWalkingAndTurning;
    run.mostTasks = std::max(run.mostTasks, engine.scene().tasks().activeCount());
    if (turned) {
      turning += d;
    } else if (turning != 0.0f) {
      run.turns.push_back(turning);
      turning = 0.0f;
    }
  }
  return run;
}

TEST_F(AmbientTest, WandererRunsOneCycleAtATimeAndTurnsBothWaysEquallyOften) {
  frameTime = 1.0f / 16.0f;  // exact in binary, so every burst spans whole frames
  SceneObject& fish = scene().CreateObject("wanderer");
  RigidBody& body = fish.AddComponent<RigidBody>();
  body.drag = 50.0f;  // keeps the body near its start; only the changes of speed matter here
  fish.AddComponent<AiMovementScripts>();

  WanderRun run = RunWanderer(*engine, frameTime, fish, 3000.0);

  EXPECT_EQ(run.mostTasks, 1u) << "a second cycle started while one was under way";
  EXPECT_EQ(run.framesWalkingAndTurning, 0);
  // A cycle lasts 4 to 8 s, so 3000 s hold 375 to 750 cycles, each with exactly one turn.
  ASSERT_GE(run.turns.size(), 375u);
  ASSERT_LE(run.turns.size(), 750u);
  int left = 0, right = 0;
  for (float degrees : run.turns) {
    // One or two seconds at 100 degrees per second.
    float size = std::fabs(degrees);
    EXPECT_TRUE(std::fabs(size - 100.0f) < 1e-2f || std::fabs(size - 200.0f) < 1e-2f) << degrees;
    (degrees < 0.0f ? left : right)++;
  }
  // Seeded: a fair draw stays well within three standard deviations of an even split.
  double n = static_cast<double>(run.turns.size());
  EXPECT_LT(std::abs(left - right), 3.0 * std::sqrt(n)) << left << " left, " << right << " right";
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
}

TEST_F(AmbientTest, WandererPushesAlongItsForwardWithItsMovementSpeed) {
  SceneObject& fish = scene().CreateObject("wanderer");
  fish.transform().SetRotation(AngleAxis(90.0f, kWorldUp));
  RigidBody& body = fish.AddComponent<RigidBody>();
  body.mass = 2.0f;
  AiMovementScripts& ai = fish.AddComponent<AiMovementScripts>();
  ai.movementSpeed = 4.0f;

  // The first walk begins after a pause of at most 2 s and lasts at least 1 s.
  float before = 0.0f;
  for (int i = 0; i < 4 * 60 && before == 0.0f; ++i) {
    Frames(1);
    before = glm::length(body.velocity);
  }
  ASSERT_GT(before, 0.0f) << "never walked";
  Vec3 v0 = body.velocity;
  Frames(1);
  // force / mass x frame time, along the object's forward (world +x after the quarter turn).
  Vec3 gained = body.velocity - v0;
  EXPECT_NEAR(gained.x, 4.0f / 2.0f * frameTime, 1e-5f);
  EXPECT_NEAR(gained.z, 0.0f, 1e-5f);
}

// --- RandomWalkingNPC -------------------------------------------------------------------------------

struct WalkerFixture : AmbientTest {
  RandomWalkingNPC& Walker(Vec3 position, float speed = 0.0f) {
    SceneObject& o = scene().CreateObject("walker");
    o.transform().SetPosition(position);
    RandomWalkingNPC& w = o.AddComponent<RandomWalkingNPC>();
    w.Speed = speed;
    w.MinX = -2.0f;
    w.MaxX = 2.0f;
    w.MinZ = -3.0f;
    w.MaxZ = 3.0f;
    return w;
  }
};

struct EdgeCase {
  const char* name;
  Vec3 position;
  bool turns;
};

TEST_F(WalkerFixture, TurnsAroundOnlyBeyondTheEdgeOfItsRectangle) {
  const EdgeCase cases[] = {
      {"inside", {0.0f, 0.0f, 0.0f}, false},        {"on MaxX", {2.0f, 0.0f, 0.0f}, false},
      {"on MinX", {-2.0f, 0.0f, 0.0f}, false},      {"on MaxZ", {0.0f, 0.0f, 3.0f}, false},
      {"on MinZ", {0.0f, 0.0f, -3.0f}, false},      {"beyond MaxX", {2.001f, 0.0f, 0.0f}, true},
      {"beyond MinX", {-2.001f, 0.0f, 0.0f}, true}, {"beyond MaxZ", {0.0f, 0.0f, 3.001f}, true},
      {"beyond MinZ", {0.0f, 0.0f, -3.001f}, true}, {"high up, inside", {1.0f, 50.0f, 1.0f}, false},
  };
  for (const EdgeCase& c : cases) {
    NewScene();
    RandomWalkingNPC& w = Walker(c.position);
    Frames(1);
    EXPECT_NEAR(w.transform().forward().z, c.turns ? -1.0f : 1.0f, 1e-4f) << c.name;
    EXPECT_EQ(w.transform().position(), c.position) << c.name << ": speed 0 stays in place";
  }
}

TEST_F(WalkerFixture, OutsideItTurnsEveryFrameEvenWhileTurning) {
  RandomWalkingNPC& w = Walker({5.0f, 0.0f, 0.0f});
  Frames(1);
  w.Rotating = true;
  w.WalkingTime = 10.0f;
  Frames(1);
  EXPECT_NEAR(w.transform().forward().z, 1.0f, 1e-4f) << "two half turns";
  Frames(1);
  EXPECT_NEAR(w.transform().forward().z, -1.0f, 1e-4f);
}

TEST_F(WalkerFixture, WalksAlongItsForwardAtItsSpeed) {
  RandomWalkingNPC& w = Walker({0.0f, 0.0f, -2.0f}, 1.5f);
  Frames(1);  // starts with a walk of 5 to 7 s
  Vec3 start = w.transform().position();
  Frames(60);
  EXPECT_NEAR(w.transform().position().z - start.z, 1.5f, 1e-3f);
  EXPECT_NEAR(w.transform().position().x, 0.0f, 1e-5f);
}

struct TurnCase {
  int32_t dir;
  float sign;
  int32_t longestWalk;  // the walk that follows the turn lasts 5 s up to this
};

TEST_F(WalkerFixture, TurnsAtFifteenTimesItsSpeedThenWalksForAWholeNumberOfSeconds) {
  frameTime = 1.0f / 16.0f;
  for (TurnCase c : {TurnCase{1, 1.0f, 9}, TurnCase{2, -1.0f, 7}}) {
    for (int trial = 0; trial < 20; ++trial) {
      NewScene();
      RandomWalkingNPC& w = Walker({0.0f, 0.0f, 0.0f}, 2.0f);
      Frames(1);
      w.Rotating = true;
      w.RotateDir = c.dir;
      w.WalkingTime = 0.5f;
      float yaw = Yaw(w.gameObject());
      Frames(7);
      // 30 degrees per second for 7 of the 8 frames of the half second.
      EXPECT_NEAR(YawDelta(yaw, Yaw(w.gameObject())), c.sign * 30.0f * 7.0f / 16.0f, 1e-3f);
      ASSERT_TRUE(w.Rotating);
      Frames(1);
      ASSERT_FALSE(w.Rotating) << "the turn ends when its time is used up";
      // The walking step of the same frame has already taken one frame off the new walk.
      float walk = w.WalkingTime + frameTime;
      EXPECT_NEAR(walk, std::round(walk), 1e-4f);
      EXPECT_GE(std::round(walk), 5.0f);
      EXPECT_LE(std::round(walk), static_cast<float>(c.longestWalk));
    }
  }
}

TEST_F(WalkerFixture, PhasesAlternateOnTimeEvenWithSpeedZero) {
  frameTime = 1.0f / 16.0f;
  RandomWalkingNPC& w = Walker({1.0f, 0.0f, 1.0f}, 0.0f);
  Frames(1);
  EXPECT_FALSE(w.Rotating);
  float first = w.WalkingTime + frameTime;
  EXPECT_TRUE(std::fabs(first - 5.0f) < 1e-4f || std::fabs(first - 6.0f) < 1e-4f ||
              std::fabs(first - 7.0f) < 1e-4f)
      << first;

  std::vector<std::pair<bool, int>> phases;  // (turning, frames)
  bool current = w.Rotating;
  int length = 1;
  for (int i = 0; i < 60 * 20; ++i) {
    Frames(1);
    if (w.Rotating == current) {
      ++length;
      continue;
    }
    phases.emplace_back(current, length);
    current = w.Rotating;
    length = 1;
  }
  ASSERT_GE(phases.size(), 6u);
  for (size_t i = 1; i < phases.size(); ++i) {
    auto [turning, frames] = phases[i];
    // Walks last 5 to 9 s, turns 5 to 7 s, in whole seconds; a walk's first frame is the frame in which
    // the turn before it ended.
    double seconds = (frames + (turning ? 0 : 1)) * double(frameTime);
    EXPECT_GE(seconds, 5.0 - 1e-6) << i;
    EXPECT_LE(seconds, (turning ? 7.0 : 9.0) + 1e-6) << i;
    EXPECT_NEAR(seconds, std::round(seconds), 1e-6) << i;
  }
  EXPECT_EQ(w.transform().position(), Vec3(1.0f, 0.0f, 1.0f));
  EXPECT_NEAR(w.transform().forward().z, 1.0f, 1e-4f) << "turns at speed 0 have no effect";
}

TEST_F(WalkerFixture, TurnsAroundOncePerNewContactWithAnObstacle) {
  RandomWalkingNPC& w = Walker({0.0f, 0.0f, 0.0f});
  w.gameObject().AddComponent<BoxCollider>();
  SceneObject& rock = scene().CreateObject("rock");
  rock.SetTag("Obstacle");
  rock.AddComponent<BoxCollider>();
  SceneObject& plant = scene().CreateObject("plant");
  plant.SetTag("Plant");
  plant.AddComponent<BoxCollider>();
  plant.transform().SetPosition({0.0f, 0.0f, 0.5f});

  Frames(1);
  EXPECT_EQ(CountLines(*engine, "Collide with Obstracle"), 1);
  EXPECT_NEAR(w.transform().forward().z, -1.0f, 1e-4f) << "a plant is no obstacle";
  Frames(30);
  EXPECT_EQ(CountLines(*engine, "Collide with Obstracle"), 1) << "a continuing contact does not repeat";
  EXPECT_NEAR(w.transform().forward().z, -1.0f, 1e-4f);

  rock.transform().SetPosition({0.0f, 0.0f, 10.0f});
  Frames(1);
  rock.transform().SetPosition({0.0f, 0.0f, 0.0f});
  Frames(1);
  EXPECT_EQ(CountLines(*engine, "Collide with Obstracle"), 2);
  EXPECT_NEAR(w.transform().forward().z, 1.0f, 1e-4f);
}

// --- RotateScripts and Destroyer --------------------------------------------------------------------

TEST_F(AmbientTest, PropSpinsTenDegreesPerFrameWhateverTheFrameTime) {
  for (float dt : {1.0f / 60.0f, 1.0f / 15.0f, 0.5f}) {
    NewScene();
    frameTime = dt;
    SceneObject& prop = scene().CreateObject("prop");
    prop.AddComponent<RotateScripts>();
    Frames(4);
    Quat expected = AngleAxis(40.0f, Vec3{0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(std::fabs(glm::dot(prop.transform().rotation(), expected)), 1.0f, 1e-6f) << dt;
  }
}

TEST_F(AmbientTest, PropSpinsAboutItsOwnZAxis) {
  SceneObject& prop = scene().CreateObject("prop");
  Quat tilted = AngleAxis(90.0f, Vec3{1.0f, 0.0f, 0.0f});
  prop.transform().SetRotation(tilted);
  prop.AddComponent<RotateScripts>();
  Frames(9);
  Quat expected = tilted * AngleAxis(90.0f, Vec3{0.0f, 0.0f, 1.0f});
  EXPECT_NEAR(std::fabs(glm::dot(prop.transform().rotation(), expected)), 1.0f, 1e-5f);
}

TEST_F(AmbientTest, DestroyerRemovesItsObjectOneAndAHalfSecondsAfterItsStart) {
  SceneObject& effect = scene().CreateObject("effect");
  effect.AddComponent<Destroyer>();
  ObjectRef ref = &effect;
  Frames(1);  // starts here
  RunSeconds(1.5 - frameTime);
  EXPECT_TRUE(ref) << "still there one frame before";
  Frames(1);
  EXPECT_FALSE(ref);
}

}  // namespace
}  // namespace finlines
