/*
 * Shifts the steady clock by an optional offset: a function returning 90 seconds puts each reading
 * 90 seconds ahead.
 */
#include "common/clock.h"

#include <utility>

namespace qz {

Clock::Clock(std::function<std::chrono::seconds()> offset) : offset_(std::move(offset)) {}

std::chrono::steady_clock::time_point Clock::now() const {
  const auto now = std::chrono::steady_clock::now();
  return offset_ ? now + offset_() : now;
}

}  // namespace qz
