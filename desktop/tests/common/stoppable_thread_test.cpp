/*
 * Checks that a pause lasts its full time unless a stop is requested, and that a stop ends it
 * early.
 */
#include "common/stoppable_thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace qz {
namespace {

TEST(StoppableThread, AStopEndsALongPauseAtOnce) {
  std::atomic<int> pauses{0};
  std::atomic<bool> ended_by_stop{false};
  std::jthread thread = start_stoppable_thread("test thread: ", [&](std::stop_token stop) {
    while (true) {
      // Counted before the pause, so the test requests its stop only once the loop has begun.
      ++pauses;
      if (!pause_unless_stopped(stop, std::chrono::hours(1))) break;
    }
    ended_by_stop = true;
  });
  while (pauses.load() == 0) std::this_thread::yield();
  thread.request_stop();
  thread.join();  // would hang for an hour if the pause ignored the stop
  EXPECT_TRUE(ended_by_stop.load());
  EXPECT_EQ(pauses.load(), 1);
}

TEST(StoppableThread, APauseRunsOutWithoutAStop) {
  std::stop_source source;
  EXPECT_TRUE(pause_unless_stopped(source.get_token(), std::chrono::milliseconds(1)));
  source.request_stop();
  // The stop came before this pause, which must therefore return at once.
  EXPECT_FALSE(pause_unless_stopped(source.get_token(), std::chrono::hours(1)));
}

}  // namespace
}  // namespace qz
