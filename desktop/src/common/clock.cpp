#include "common/clock.h"

#include <atomic>
#include <mutex>

namespace qz {
namespace {

std::once_flag offset_once;
std::function<std::chrono::seconds()> offset_value;
std::atomic<bool> offset_set{false};

}  // namespace

std::chrono::steady_clock::time_point clock_now() {
  const auto now = std::chrono::steady_clock::now();
  return offset_set.load(std::memory_order_acquire) ? now + offset_value() : now;
}

void set_clock_offset(std::function<std::chrono::seconds()> offset) {
  if (!offset) return;
  std::call_once(offset_once, [&] {
    offset_value = std::move(offset);
    offset_set.store(true, std::memory_order_release);
  });
}

}  // namespace qz
