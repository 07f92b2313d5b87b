/*
 * Exercises a thread pool in which submit hands back a future carrying the task's value or
 * exception, while spawn hands back nothing. Latches and gated tasks pin threads in place, so a
 * test knows how many are busy before it reads thread_count or idle_count. A thread goes idle or
 * ends some time after its future is ready, so the tests poll for those changes with eventually
 * rather than read them once.
 */
#include "server/http/blocking_pool.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"

namespace qz::server {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPoolTest, ResultsAndExceptionsReachTheWaiter) {
  BlockingPool pool(2);
  auto value = pool.submit([] { return 41 + 1; });
  auto failing = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(value.get(), 42);
  EXPECT_THROW(failing.get(), std::runtime_error);
  // The thread that ran the failing task serves the next one.
  EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
}

TEST(BlockingPoolTest, TasksRunSideBySideUpToTheLimitAndTheRestWait) {
  BlockingPool pool(4);
  std::latch all_running(4);
  std::vector<std::future<bool>> running;
  // Each task returns only once all four run at the same time.
  for (int i = 0; i < 4; ++i) {
    // With fewer than four threads no task would get past the latch, so finishing at all proves
    // that four ran together.
    running.push_back(pool.submit([&] {
      all_running.arrive_and_wait();
      return true;
    }));
  }
  for (auto& f : running) {
    // The bounded wait reports a missing thread as a failed assertion, where get() alone would
    // just block.
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(f.get());
  }
  std::atomic<int> done{0};
  std::vector<std::future<void>> queued;
  for (int i = 0; i < 50; ++i) queued.push_back(pool.submit([&] { ++done; }));
  for (auto& f : queued) f.get();
  EXPECT_EQ(done.load(), 50);
  EXPECT_LE(pool.thread_count(), 4u);
}

TEST(BlockingPoolTest, SpawnedTasksAreLetGoAndTheirFailuresDropped) {
  // Declared outside the block so that it outlives the pool, whose destructor still runs tasks
  // that add to it.
  std::atomic<int> done{0};
  {
    BlockingPool pool(1);
    std::latch release(1);
    // Holds the single thread, so everything below queues up behind it in a known order.
    pool.spawn([&] { release.wait(); });
    pool.spawn([] { throw std::runtime_error("nobody listens"); });
    pool.spawn([&] { ++done; });
    auto after = pool.submit([&] { return done.load(); });
    release.count_down();
    // Queued behind the throwing task and one increment, so 1 shows that the thread survived the
    // exception.
    EXPECT_EQ(after.get(), 1);
    for (int i = 0; i < 5; ++i) pool.spawn([&] { ++done; });
  }  // the destructor runs what is queued before it joins
  // One increment before release and five queued just before the destructor: 1 + 5 = 6.
  EXPECT_EQ(done.load(), 6);
}

TEST(BlockingPoolTest, ThreadsBeyondTheKeptOnesEndWhenIdleAndThePoolGoesOn) {
  BlockingPool pool(4, {.kept = 1, .idle_time = 20ms});
  // The second round shows that a pool shrunk from four threads to one grows back to four.
  for (int round = 0; round < 2; ++round) {
    std::latch all_running(4);
    std::vector<std::future<void>> burst;
    for (int i = 0; i < 4; ++i) burst.push_back(pool.submit([&] { all_running.arrive_and_wait(); }));
    for (auto& f : burst) ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(pool.thread_count(), 4u);
    EXPECT_TRUE(testing::eventually([&] { return pool.thread_count() == 1; }));
  }
  EXPECT_EQ(pool.submit([] { return 5; }).get(), 5);
}

// Of two idle threads, the one that went idle last takes the next task, again and again; the
// other is left to reach its idle time.
TEST(BlockingPoolTest, TheThreadThatWentIdleLastTakesTheNextTask) {
  BlockingPool pool(2, {.kept = 2});
  std::latch both_running(2);
  std::latch first_may_end(1), second_may_end(1);
  auto first = pool.submit([&] {
    both_running.arrive_and_wait();
    first_may_end.wait();
    return std::this_thread::get_id();
  });
  auto second = pool.submit([&] {
    both_running.arrive_and_wait();
    second_may_end.wait();
    return std::this_thread::get_id();
  });
  // Ending the first task and waiting until its thread counts as idle fixes which of the two goes
  // idle last.
  first_may_end.count_down();
  const auto first_thread = first.get();
  ASSERT_TRUE(testing::eventually([&] { return pool.idle_count() == 1; }));
  second_may_end.count_down();
  const auto last_idle = second.get();
  ASSERT_NE(first_thread, last_idle);
  for (int i = 0; i < 5; ++i) {
    // Both must be idle before each submit; otherwise the thread just used might still be
    // finishing, and the other would take the task.
    ASSERT_TRUE(testing::eventually([&] { return pool.idle_count() == 2; }));
    EXPECT_EQ(pool.submit([] { return std::this_thread::get_id(); }).get(), last_idle) << "task " << i;
  }
}

}  // namespace
}  // namespace qz::server
