#include "common/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/thread_runner.h"

namespace qz {
namespace {

// Every part runs exactly once and has ended when share_parts returns, whether the helpers run
// at once, never start in time, or there is no runner.
TEST(ShareParts, RunsEveryPartOnceWhoeverTakesIt) {
  for (std::size_t parts : {0u, 1u, 2u, 7u, 64u}) {
    for (std::size_t helpers : {0u, 1u, 3u, 100u}) {
      std::vector<std::atomic<int>> runs(parts);
      auto count = [&](std::size_t p) { runs[p].fetch_add(1); };
      auto check = [&](const char* runner) {
        for (std::size_t p = 0; p < parts; ++p) {
          ASSERT_EQ(runs[p].exchange(0), 1) << runner << " parts " << parts << " helpers " << helpers << " part " << p;
        }
      };
      share_parts(nullptr, parts, helpers, count);
      check("none");
      {
        testing::ThreadRunner threads;
        share_parts(&threads, parts, helpers, count);
        check("threads");
      }
      testing::HeldRunner held;
      share_parts(&held, parts, helpers, count);
      check("held");
      EXPECT_EQ(held.held(), parts == 0 ? 0 : std::min(helpers, parts - 1));
      // Jobs that start after the call find nothing left (and touch nothing of it).
      held.run_all();
      for (std::size_t p = 0; p < parts; ++p) EXPECT_EQ(runs[p].load(), 0);
    }
  }
}

TEST(ShareParts, RethrowsAPartsFailureAfterEveryPartEnded) {
  testing::ThreadRunner threads;
  std::atomic<int> ended{0};
  EXPECT_THROW(share_parts(&threads, 16, 3,
                           [&](std::size_t p) {
                             ended.fetch_add(1);
                             if (p % 5 == 1) throw std::runtime_error("part");
                           }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 16);
}

// A runner that cannot start a job leaves the work to the caller.
TEST(ShareParts, CallerTakesTheWorkOfHelpersThatCannotStart) {
  struct Refusing : TaskRunner {
    void spawn(std::function<void()>) override { throw std::runtime_error("no thread"); }
  } refusing;
  int runs = 0;
  share_parts(&refusing, 5, 4, [&](std::size_t) { ++runs; });
  EXPECT_EQ(runs, 5);
}

}  // namespace
}  // namespace qz
