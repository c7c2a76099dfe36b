#pragma once
#include <cstdint>
#include <limits>

namespace finlines {

// Money, prices and counts are int32; a result that does not fit stops at the nearest bound instead of
// wrapping (signed overflow is undefined).
inline int32_t ClampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

inline int32_t SaturatingAdd(int32_t a, int32_t b) {
  return ClampToInt32(int64_t(a) + int64_t(b));
}
inline int32_t SaturatingSub(int32_t a, int32_t b) {
  return ClampToInt32(int64_t(a) - int64_t(b));
}

}  // namespace finlines
