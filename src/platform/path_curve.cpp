/*
 * Flattens the points once, in the constructor, into samples and a parallel table of running
 * lengths that the queries only read. A query scales its fraction by the total length, finds the
 * segment by binary search, then blends or subtracts that segment's two end samples.
 */
#include "platform/path_curve.h"

#include <algorithm>
#include <glm/gtx/spline.hpp>

namespace finlines {

PathCurve::PathCurve(const std::vector<Vec3>& points, PathType type, int resolution) {
  AddSamples(points, type, std::max(1, resolution));
  lengths_.resize(samples_.size());
  float total = 0.0f;
  for (size_t i = 0; i < samples_.size(); ++i) {
    if (i > 0) total += glm::distance(samples_[i - 1], samples_[i]);
    lengths_[i] = total;
  }
}

void PathCurve::AddSamples(const std::vector<Vec3>& p, PathType type, int resolution) {
  if (p.empty()) return;
  samples_.push_back(p.front());
  if (type == PathType::Linear) {
    for (size_t i = 1; i < p.size(); ++i) samples_.push_back(p[i]);
    return;
  }
  if (type == PathType::CatmullRom) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      // A missing neighbour at either end is replaced by the end point itself.
      Vec3 before = i == 0 ? p[i] : p[i - 1];
      Vec3 after = i + 2 < p.size() ? p[i + 2] : p[i + 1];
      for (int s = 1; s <= resolution; ++s) {
        samples_.push_back(glm::catmullRom(before, p[i], p[i + 1], after, float(s) / float(resolution)));
      }
    }
    return;
  }
  size_t i = 1;
  for (; i + 2 < p.size(); i += 3) {
    // A copy, since the loop below appends to samples_ while still using the start.
    Vec3 start = samples_.back();
    for (int s = 1; s <= resolution; ++s) {
      float t = float(s) / float(resolution), u = 1.0f - t;
      samples_.push_back(u * u * u * start + 3.0f * u * u * t * p[i] + 3.0f * u * t * t * p[i + 1] +
                         t * t * t * p[i + 2]);
    }
  }
  // With 6 points, the loop stops at i = 4 and points 4 and 5 are appended unsmoothed.
  for (; i < p.size(); ++i) samples_.push_back(p[i]);
}

// Needs at least two samples, which both callers check. For lengths 0, 2, 2, 5, distance 2 gives
// index 3, skipping the zero-length segment; distance 5 gives 4, clamped to 3.
size_t PathCurve::SegmentAt(float distance) const {
  auto it = std::upper_bound(lengths_.begin(), lengths_.end(), distance);
  size_t index = static_cast<size_t>(it - lengths_.begin());
  return std::clamp<size_t>(index, 1, samples_.size() - 1);
}

Vec3 PathCurve::PointAt(float fraction) const {
  if (samples_.size() < 2 || length() <= 0.0f) return samples_.empty() ? Vec3{0.0f} : samples_.back();
  float distance = std::clamp(fraction, 0.0f, 1.0f) * length();
  size_t i = SegmentAt(distance);
  float span = lengths_[i] - lengths_[i - 1];
  float local = span > 0.0f ? (distance - lengths_[i - 1]) / span : 1.0f;
  return glm::mix(samples_[i - 1], samples_[i], std::clamp(local, 0.0f, 1.0f));
}

Vec3 PathCurve::DirectionAt(float fraction) const {
  if (samples_.size() < 2 || length() <= 0.0f) return Vec3{0.0f};
  size_t i = SegmentAt(std::clamp(fraction, 0.0f, 1.0f) * length());
  // Not normalised: the magnitude is the segment's length.
  return samples_[i] - samples_[i - 1];
}

}  // namespace finlines
