/*
 * Repeats a condition at a fixed pace until it holds or a time limit on the steady clock runs out;
 * the two public overloads only choose limit and pace.
 */
#include "support/eventually.h"

#include <chrono>
#include <thread>

namespace qz::testing {
namespace {

bool poll(std::chrono::duration<double> limit, std::chrono::milliseconds pace, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tested before the clock, so even a zero limit gives one look, and a last look follows the
    // final sleep.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pace);
  }
}

}  // namespace

bool eventually(const std::function<bool()>& condition) {
  return poll(std::chrono::seconds(20), std::chrono::milliseconds(10), condition);
}

bool eventually(double seconds, const std::function<bool()>& condition) {
  return poll(std::chrono::duration<double>(seconds), std::chrono::milliseconds(50), condition);
}

}  // namespace qz::testing
