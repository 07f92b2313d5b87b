#include "search/unit_scores.h"

#include <gtest/gtest.h>

namespace qz::search {
namespace {

// Sums come back from a question all zero, are reused by the next one, and may be given back
// after the last other holder of the pool has let it go.
TEST(UnitScores, ReusedSumsStartAtZeroAndOutliveTheEngine) {
  auto pool = std::make_shared<UnitSumsPool>();
  {
    UnitScores first(pool, 4);
    first.add(2, 1.5);
    first.add(0, 0.5);
    first.add(2, 1.0);
    EXPECT_EQ(first.touched(), (std::vector<std::uint32_t>{2, 0}));
    EXPECT_DOUBLE_EQ(first.score(2), 2.5);
  }
  {
    UnitScores second(pool, 6);  // the same sums, grown
    EXPECT_TRUE(second.touched().empty());
    for (std::uint32_t u = 0; u < 6; ++u) EXPECT_EQ(second.score(u), 0.0) << u;
    second.add(5, 1.0);
    EXPECT_EQ(second.touched(), (std::vector<std::uint32_t>{5}));
  }
  auto late = std::make_unique<UnitScores>(pool, 4);
  late->add(1, 1.0);
  pool.reset();
  late.reset();  // gives the sums back to the pool it holds
}

}  // namespace
}  // namespace qz::search
