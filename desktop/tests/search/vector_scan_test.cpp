#include "search/vector_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "search/ranking.h"
#include "support/thread_runner.h"

namespace qz::search {
namespace {

// Values over a wide range of magnitudes, so that any other order of additions shows in the bits.
std::vector<float> spread_values(std::size_t count, std::mt19937& rng) {
  std::normal_distribution<float> normal;
  std::uniform_int_distribution<int> exponent(-24, 24);
  std::vector<float> values(count);
  for (float& v : values) v = std::ldexp(normal(rng), exponent(rng));
  return values;
}

TEST(VectorScan, EveryUnitIsSummedInIncreasingOrderFromNegativeZero) {
  std::mt19937 rng(11);
  for (std::size_t dim : {1u, 3u, 4u, 7u, 384u}) {
    for (std::size_t units : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 37u}) {
      const auto vectors = spread_values(units * dim, rng);
      const auto query = spread_values(dim, rng);
      for (std::size_t m : {dim, dim - 1, std::size_t{0}}) {
        std::vector<float> out(units, 1.0f);
        dot_scores(vectors.data(), units, dim, query.data(), m, out.data());
        for (std::size_t u = 0; u < units; ++u) {
          float s = -0.0f;
          for (std::size_t i = 0; i < m; ++i) s = s + vectors[u * dim + i] * query[i];
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[u]), std::bit_cast<std::uint32_t>(s))
              << "dim " << dim << " units " << units << " m " << m << " unit " << u;
        }
      }
    }
  }
}

// The best 100 by a plain scan and a full sort: score descending by totalOrder, then unit.
std::vector<std::pair<std::uint32_t, std::uint32_t>> reference_best(const Engine& e, const std::vector<float>& query) {
  const std::size_t n = e.vectors.size() / e.dim;
  std::vector<std::pair<std::int32_t, std::uint32_t>> keyed;
  for (std::size_t u = 0; u < n; ++u) {
    float s = -0.0f;
    for (std::size_t i = 0; i < e.dim; ++i) s = s + e.vectors[u * e.dim + i] * query[i];
    const auto bits = std::bit_cast<std::int32_t>(s);
    keyed.emplace_back(bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1), u);
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  keyed.resize(std::min<std::size_t>(n, 100));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> best;  // unit, score bits
  for (const auto& [key, u] : keyed) {
    float s = -0.0f;
    for (std::size_t i = 0; i < e.dim; ++i) s = s + e.vectors[u * e.dim + i] * query[i];
    best.emplace_back(u, std::bit_cast<std::uint32_t>(s));
  }
  return best;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> as_bits(const std::vector<ScoredUnit>& list) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& [u, score] : list) out.emplace_back(u, std::bit_cast<std::uint32_t>(static_cast<float>(score)));
  return out;
}

// The scan is split into parts shared with the pool's threads: the list and every score's bits
// stay those of one thread, for unit counts on and off the part size, engines smaller than one
// part, and helpers that never start in time.
TEST(VectorScan, SplitScanGivesTheOneThreadList) {
  std::mt19937 rng(5);
  struct Case {
    std::size_t units, dim;
    bool ties;  // rows repeat every 7 units, so equal scores straddle the parts
  };
  for (const Case c : {Case{1, 384, false}, Case{99, 3, false}, Case{101, 3, true}, Case{1023, 16, false},
                       Case{1024, 16, true}, Case{1025, 384, false}, Case{3 * 1024 + 5, 5, true},
                       Case{9000, 8, false}}) {
    Engine e;
    e.dim = c.dim;
    e.vectors = spread_values(c.units * c.dim, rng);
    if (c.ties) {
      for (std::size_t i = 7 * c.dim; i < e.vectors.size(); ++i) e.vectors[i] = e.vectors[i % (7 * c.dim)];
    }
    for (const auto& query : {spread_values(c.dim, rng), std::vector<float>(c.dim, 0.0f)}) {
      const auto expected = reference_best(e, query);
      EXPECT_EQ(as_bits(vector_list(e, query)), expected) << "units " << c.units << " alone";
      {
        qz::testing::ThreadRunner threads;
        EXPECT_EQ(as_bits(vector_list(e, query, &threads)), expected) << "units " << c.units << " threads";
      }
      qz::testing::HeldRunner held;
      EXPECT_EQ(as_bits(vector_list(e, query, &held)), expected) << "units " << c.units << " held";
      held.run_all();
    }
  }
}

}  // namespace
}  // namespace qz::search
