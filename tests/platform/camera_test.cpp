#include "platform/camera.h"

#include <ostream>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

struct ScreenCase {
  const char* name;
  Vec2 screen;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

// A camera placed as the levels place theirs, looking down at a tank, and world points across it.
class CameraScreenTest : public testing::EngineFixture, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  CameraScreenTest() {
    NewScene();
    SceneObject& object = scene().CreateObject("Main Camera");
    object.SetTag("MainCamera");
    object.transform().SetPosition({0.13f, 13.0f, -4.3f});
    object.transform().SetRotation(QuatFromEuler({72.0f, 0.0f, 0.0f}));
    camera = &object.AddComponent<Camera>();
    camera->fieldOfView = 50.0f;
  }

  Vec2 OnScreen(Vec2 screen, Vec3 world) {
    engine->screenSize = screen;
    Vec3 p = camera->WorldToScreenPoint(world);
    return Vec2{p.x, p.y};
  }

  Camera* camera = nullptr;
  const std::vector<Vec3> points{
      {-2.45f, 1.0f, -0.9f}, {-1.71f, 0.25f, 4.2f}, {1.76f, -0.55f, -3.9f}, {0.05f, -0.5f, 1.36f}};
};

// Whatever the screen, the world is drawn as on the reference screen, scaled like the UI and centred:
// on a narrower screen the whole width still shows, on a wider one the whole height.
TEST_P(CameraScreenTest, SeesTheReferenceScreensWorldScaledLikeTheUi) {
  const Vec2 screen = GetParam().screen;
  const Vec2 reference = UiRect::kReferenceCanvas;
  const float scale = UiRect::CanvasScale(screen);
  for (Vec3 world : points) {
    Vec2 expected = screen * 0.5f + (OnScreen(reference, world) - reference * 0.5f) * scale;
    Vec2 got = OnScreen(screen, world);
    EXPECT_NEAR(got.x, expected.x, 0.05f) << world.x << ", " << world.z;
    EXPECT_NEAR(got.y, expected.y, 0.05f) << world.x << ", " << world.z;

    Ray ray = camera->ScreenPointToRay(got);
    Vec3 toPoint = glm::normalize(world - ray.origin);
    EXPECT_GT(glm::dot(ray.direction, toPoint), 0.99999f) << "the ray through the point meets it";
  }
}

class CameraUiTest : public CameraScreenTest {};

// A UI element placed over a world point on the reference screen stays over it on every screen.
TEST_P(CameraUiTest, TheUiStaysOverTheWorldItWasPlacedOver) {
  const Vec2 screen = GetParam().screen;
  SceneObject& object = scene().CreateObject("Marker");
  UiRect& rect = object.AddComponent<UiRect>();
  const Vec3 coin{-1.71f, 0.25f, 4.2f};
  for (Vec2 anchor : {Vec2{0.0f, 0.0f}, Vec2{1.0f, 1.0f}}) {
    rect.anchorMin = rect.anchorMax = rect.pivot = anchor;
    rect.size = Vec2{0.0f};
    rect.offset = OnScreen(UiRect::kReferenceCanvas, coin) - anchor * UiRect::kReferenceCanvas;
    UiRect::Rect placed = rect.ScreenRect(screen);
    Vec2 world = OnScreen(screen, coin);
    EXPECT_NEAR(placed.min.x, world.x, 0.05f);
    EXPECT_NEAR(placed.min.y, world.y, 0.05f);
  }
}

std::string CaseName(const ::testing::TestParamInfo<ScreenCase>& info) {
  return info.param.name;
}
const ScreenCase kScreens[] = {{"Reference", {540.0f, 960.0f}},   {"TwiceTheReference", {1080.0f, 1920.0f}},
                               {"NarrowPhone", {412.0f, 915.0f}}, {"VeryNarrow", {300.0f, 1000.0f}},
                               {"Landscape", {1280.0f, 720.0f}},  {"Tablet", {768.0f, 1024.0f}},
                               {"SquareWindow", {800.0f, 800.0f}}};
INSTANTIATE_TEST_SUITE_P(Screens, CameraScreenTest, ::testing::ValuesIn(kScreens), CaseName);
INSTANTIATE_TEST_SUITE_P(Screens, CameraUiTest, ::testing::ValuesIn(kScreens), CaseName);

// The canvas is the largest rect of its shape on the screen, centred: a band across a narrower screen,
// an upright column down a wider one. Screen-anchored rects take the screen's height and the column's width.
TEST(CanvasRectTest, IsTheLargestRectOfItsShapeCentredOnTheScreen) {
  struct Case {
    Vec2 screen;
    Vec2 min, max;
    Vec2 placeMin, placeMax;
  };
  for (const Case& c : std::vector<Case>{
           {{540.0f, 960.0f}, {0.0f, 0.0f}, {540.0f, 960.0f}, {0.0f, 0.0f}, {540.0f, 960.0f}},
           {{1280.0f, 720.0f}, {437.5f, 0.0f}, {842.5f, 720.0f}, {437.5f, 0.0f}, {842.5f, 720.0f}},
           {{768.0f, 1024.0f}, {96.0f, 0.0f}, {672.0f, 1024.0f}, {96.0f, 0.0f}, {672.0f, 1024.0f}},
           {{412.0f, 915.0f}, {0.0f, 91.2778f}, {412.0f, 823.7222f}, {0.0f, 0.0f}, {412.0f, 915.0f}}}) {
    const UiRect::Rect r = UiRect::CanvasRect(c.screen), place = UiRect::ScreenPlace(c.screen);
    EXPECT_NEAR(r.min.x, c.min.x, 1e-3f);
    EXPECT_NEAR(r.min.y, c.min.y, 1e-3f);
    EXPECT_NEAR(r.max.x, c.max.x, 1e-3f);
    EXPECT_NEAR(r.max.y, c.max.y, 1e-3f);
    EXPECT_NEAR(place.min.x, c.placeMin.x, 1e-3f);
    EXPECT_NEAR(place.min.y, c.placeMin.y, 1e-3f);
    EXPECT_NEAR(place.max.x, c.placeMax.x, 1e-3f);
    EXPECT_NEAR(place.max.y, c.placeMax.y, 1e-3f);
  }
}

}  // namespace
}  // namespace finlines
