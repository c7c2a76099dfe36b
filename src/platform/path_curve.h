#pragma once
#include <vector>

#include "platform/math.h"

namespace finlines {

enum class PathType { Linear, CatmullRom, CubicBezier };

// Names of the curve types in scene files.
template <class E>
struct EnumNames;
template <>
struct EnumNames<PathType> {
  static constexpr const char* kNames[] = {"Linear", "CatmullRom", "CubicBezier"};
};

// A path through points, sampled into a polyline so that it can be walked at constant speed along its
// arc. Catmull-Rom passes through every point. Cubic Bezier takes the points after the start in groups
// of three: control 1, control 2, end of the segment (an incomplete last group becomes a straight line).
class PathCurve {
 public:
  PathCurve(const std::vector<Vec3>& points, PathType type, int resolution);

  float length() const { return lengths_.empty() ? 0.0f : lengths_.back(); }
  // Position at a fraction (0..1) of the arc length.
  Vec3 PointAt(float fraction) const;
  // Direction of travel at a fraction of the arc length.
  Vec3 DirectionAt(float fraction) const;

 private:
  void AddSamples(const std::vector<Vec3>& points, PathType type, int resolution);
  size_t SegmentAt(float distance) const;

  std::vector<Vec3> samples_;
  std::vector<float> lengths_;  // arc length from the start to each sample
};

}  // namespace finlines
