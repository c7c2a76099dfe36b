// The canvas rect and nearest depth of an ellipsoid let a caller skip rays: a line of sight outside the rect
// never meets the ellipsoid, nor meets it nearer than that depth, so skipping them decides exactly as
// casting them all.

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "draw/mesh_builder.h"
#include "draw/screen_outline.h"

namespace finlines::render {
namespace {

constexpr glm::vec2 kCanvas{412.0f, 915.0f};

// About where the levels put their camera: high over the tank's near end, looking down at it.
CanvasProjection LevelView() {
  const glm::mat4 view = glm::lookAt(glm::vec3(0.13f, 13.0f, -4.3f), glm::vec3(0.13f, 0.0f, 0.0f), {0, 0, 1});
  const glm::mat4 projection = glm::perspective(glm::radians(50.0f), kCanvas.x / kCanvas.y, 0.3f, 1000.0f);
  return CanvasProjection(projection * view, kCanvas);
}

// A crowd of fish across the tank, each turned and sized its own way.
std::vector<glm::mat4> Crowd(std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> x(-1.4f, 1.6f), y(0.0f, 0.6f), z(-3.9f, 4.4f), turn(-3.2f, 3.2f),
      tilt(-0.4f, 0.4f), size(0.8f, 2.2f);
  std::vector<glm::mat4> crowd;
  for (int i = 0; i < count; ++i) {
    glm::mat4 model = glm::translate(glm::mat4(1.0f), {x(random), y(random), z(random)});
    model = glm::rotate(model, turn(random), glm::vec3(0, 1, 0));
    model = glm::rotate(model, tilt(random), glm::vec3(1, 0, 0));
    crowd.push_back(glm::scale(model, glm::vec3(size(random))));
  }
  return crowd;
}

TEST(EllipsoidOnCanvasTest, NoLineOfSightOutsideItMeetsTheEllipsoid) {
  const CanvasProjection view = LevelView();
  const std::array<Ellipsoid, 3> parts{FishBodySpan(), FishFinSpans()[0], FishFinSpans()[1]};
  for (const std::uint32_t seed : {1u, 7u, 42u}) {
    SCOPED_TRACE(seed);
    int hits = 0, skipped = 0;
    for (const glm::mat4& model : Crowd(seed, 200)) {
      for (const Ellipsoid& part : parts) {
        const WorldEllipsoid ellipsoid = WorldEllipsoid::Of(model, part.centre, part.halfAxes);
        float nearest = 0.0f;
        const CanvasRect rect =
            EllipsoidOnCanvas(view, view.viewProj() * model, part.centre, part.halfAxes, &nearest);
        ASSERT_TRUE(std::isfinite(rect.min.x) && std::isfinite(rect.max.y)) << "in front of the camera";
        // A grid over the rect and a band around it, and points just outside each edge.
        const glm::vec2 size = rect.max - rect.min;
        const glm::vec2 from = rect.min - 0.3f * size, step = 1.6f * size / 23.0f;
        std::vector<glm::vec2> points;
        for (int i = 0; i < 24; ++i) {
          for (int j = 0; j < 24; ++j) points.push_back(from + step * glm::vec2(i, j));
          const float along = static_cast<float>(i) / 23.0f;
          const glm::vec2 edge = rect.min + along * size;
          for (const glm::vec2 p :
               {glm::vec2(rect.min.x - 0.01f, edge.y), glm::vec2(rect.max.x + 0.01f, edge.y),
                glm::vec2(edge.x, rect.min.y - 0.01f), glm::vec2(edge.x, rect.max.y + 0.01f)})
            points.push_back(p);
        }
        for (const glm::vec2 p : points) {
          const CanvasProjection::Ray ray = view.RayThrough(p);
          const auto at = ellipsoid.Hit(ray);
          const bool hit = at.has_value();
          hits += hit;
          if (hit) {
            ASSERT_GE(view.Depth(ray.origin + *at * ray.direction), nearest) << "no nearer than it says";
          }
          if (rect.Holds(p)) continue;
          ++skipped;
          ASSERT_FALSE(hit) << "at " << p.x << ", " << p.y;
        }
      }
    }
    EXPECT_GT(hits, 0);
    EXPECT_GT(skipped, hits) << "the rect leaves out most of the band around it";
  }
}

TEST(EllipsoidOnCanvasTest, ReachingBehindTheCameraItCoversTheWholeCanvas) {
  const CanvasProjection view = LevelView();
  const glm::mat4 overTheEye =
      glm::scale(glm::translate(glm::mat4(1.0f), {0.13f, 13.0f, -4.3f}), glm::vec3(3.0f));
  const CanvasRect rect =
      EllipsoidOnCanvas(view, view.viewProj() * overTheEye, glm::vec3(0.0f), glm::vec3(0.5f));
  EXPECT_TRUE(rect.Holds({-1e30f, -1e30f}) && rect.Holds({1e30f, 1e30f}));
}

}  // namespace
}  // namespace finlines::render
