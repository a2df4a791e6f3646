// Sums of frames and counts that stop at the ends of their type instead of wrapping: frames
// come from the front end, which may send any 64-bit value, and an item at the end of the range
// must still have a window that ends after it begins.
#pragma once

#include <cstdint>
#include <limits>

namespace orv {

inline int64_t add_saturating(int64_t value, int64_t added) {
  int64_t sum = 0;
  if (__builtin_add_overflow(value, added, &sum)) {
    return added > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

inline int64_t sub_saturating(int64_t value, int64_t taken) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(value, taken, &difference)) {
    return taken < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return difference;
}

inline uint64_t add_saturating(uint64_t value, uint64_t added) {
  return value > std::numeric_limits<uint64_t>::max() - added ? std::numeric_limits<uint64_t>::max()
                                                              : value + added;
}

}  // namespace orv
