#include "search/vector_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "search/coarse_vectors.h"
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

// The best 100 by a plain scan and a full sort: score descending by totalOrder, then unit; the
// query is used up to the vectors' length.
std::vector<std::pair<std::uint32_t, std::uint32_t>> reference_best(const Engine& e, const std::vector<float>& query) {
  const std::size_t n = e.vectors.size() / e.dim;
  const std::size_t m = std::min<std::size_t>(query.size(), e.dim);
  std::vector<std::pair<std::int32_t, std::uint32_t>> keyed;
  for (std::size_t u = 0; u < n; ++u) {
    float s = -0.0f;
    for (std::size_t i = 0; i < m; ++i) s = s + e.vectors[u * e.dim + i] * query[i];
    const auto bits = std::bit_cast<std::int32_t>(s);
    keyed.emplace_back(bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1), u);
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  keyed.resize(std::min<std::size_t>(n, 100));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> best;  // unit, score bits
  for (const auto& [key, u] : keyed) {
    float s = -0.0f;
    for (std::size_t i = 0; i < m; ++i) s = s + e.vectors[u * e.dim + i] * query[i];
    best.emplace_back(u, std::bit_cast<std::uint32_t>(s));
  }
  return best;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> as_bits(const std::vector<ScoredUnit>& list) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& [u, score] : list) out.emplace_back(u, std::bit_cast<std::uint32_t>(static_cast<float>(score)));
  return out;
}

// Rows of a test engine: spread magnitudes, unit-length normal vectors as the model makes, or
// rows that differ from one row by a unit in the last place, so that scores tie or nearly tie.
enum class Rows { kSpread, kUnitNormal, kNearlyEqual };

std::vector<float> rows_of(Rows kind, std::size_t units, std::size_t dim, std::mt19937& rng) {
  if (kind == Rows::kSpread) return spread_values(units * dim, rng);
  std::normal_distribution<float> normal;
  std::vector<float> values(units * dim);
  if (kind == Rows::kUnitNormal) {
    for (std::size_t u = 0; u < units; ++u) {
      float* row = values.data() + u * dim;
      double squares = 0;
      for (std::size_t i = 0; i < dim; ++i) {
        row[i] = normal(rng);
        squares += static_cast<double>(row[i]) * row[i];
      }
      for (std::size_t i = 0; i < dim; ++i) row[i] /= static_cast<float>(std::sqrt(squares));
    }
    return values;
  }
  std::vector<float> base(dim);
  for (float& v : base) v = normal(rng);
  std::uniform_int_distribution<std::size_t> component(0, dim - 1);
  for (std::size_t u = 0; u < units; ++u) {
    std::copy(base.begin(), base.end(), values.begin() + static_cast<std::ptrdiff_t>(u * dim));
    float& v = values[u * dim + component(rng)];
    v = std::nextafter(v, u % 2 == 0 ? INFINITY : -INFINITY);
  }
  return values;
}

// The scan is split into parts shared with the pool's threads, and scores exactly only the units
// that the 8-bit copy's bounds cannot rule out: the list and every score's bits stay those of a
// plain scan, for unit counts on and off the part size, engines smaller than one part, helpers
// that never start in time, ties, near ties, and queries shorter or longer than the vectors.
TEST(VectorScan, SplitAndBoundedScansGiveThePlainList) {
  std::mt19937 rng(5);
  struct Case {
    std::size_t units, dim;
    Rows rows;
    bool ties;  // rows repeat every 7 units, so equal scores straddle the parts
  };
  for (const Case c : {Case{1, 384, Rows::kSpread, false}, Case{99, 3, Rows::kSpread, false},
                       Case{101, 3, Rows::kSpread, true}, Case{1023, 16, Rows::kSpread, false},
                       Case{1024, 16, Rows::kSpread, true}, Case{1025, 384, Rows::kSpread, false},
                       Case{3 * 1024 + 5, 5, Rows::kSpread, true}, Case{9000, 8, Rows::kSpread, false},
                       Case{5000, 384, Rows::kUnitNormal, false}, Case{2100, 384, Rows::kUnitNormal, true},
                       Case{150, 17, Rows::kUnitNormal, false}, Case{3000, 64, Rows::kNearlyEqual, false},
                       Case{1500, 40, Rows::kNearlyEqual, true}}) {
    Engine e;
    e.dim = c.dim;
    e.vectors = rows_of(c.rows, c.units, c.dim, rng);
    if (c.ties) {
      for (std::size_t i = 7 * c.dim; i < e.vectors.size(); ++i) e.vectors[i] = e.vectors[i % (7 * c.dim)];
    }
    auto shorter = spread_values(c.dim, rng);
    shorter.resize(c.dim / 2);
    auto longer = rows_of(Rows::kUnitNormal, 1, c.dim + 3, rng);
    for (const auto& query : {rows_of(c.rows, 1, c.dim, rng), std::vector<float>(c.dim, 0.0f), shorter, longer}) {
      const auto expected = reference_best(e, query);
      for (const bool bounded : {false, true}) {
        e.coarse = bounded ? make_coarse_vectors(e.vectors, e.dim) : CoarseVectors{};
        const std::string what = "units " + std::to_string(c.units) + " dim " + std::to_string(c.dim) +
                                 " query " + std::to_string(query.size()) + (bounded ? " bounded" : " plain");
        EXPECT_EQ(as_bits(vector_list(e, query)), expected) << what << " alone";
        {
          qz::testing::ThreadRunner threads;
          EXPECT_EQ(as_bits(vector_list(e, query, &threads)), expected) << what << " threads";
        }
        qz::testing::HeldRunner held;
        EXPECT_EQ(as_bits(vector_list(e, query, &held)), expected) << what << " held";
        held.run_all();
      }
    }
  }
}

// Every exact score lies within the 8-bit copy's bounds, also for spread magnitudes and short
// queries; vectors that are not finite, or could overflow the sums, leave the copy unused.
TEST(VectorScan, CoarseBoundsHoldEveryExactScore) {
  std::mt19937 rng(17);
  for (const Rows kind : {Rows::kSpread, Rows::kUnitNormal, Rows::kNearlyEqual}) {
    for (const std::size_t dim : {1u, 15u, 16u, 17u, 384u, 1000u}) {
      const std::size_t units = 200;
      const auto vectors = rows_of(kind, units, dim, rng);
      const CoarseVectors coarse = make_coarse_vectors(vectors, dim);
      ASSERT_FALSE(coarse.codes.empty());
      for (const std::size_t m : {dim, dim / 2}) {
        const auto query = rows_of(kind, 1, dim, rng);
        const CoarseQuery q = make_coarse_query(coarse, query.data(), m);
        ASSERT_FALSE(q.codes.empty());
        std::vector<double> low(units), high(units);
        coarse_bounds(coarse, q, 0, units, low.data(), high.data());
        for (std::size_t u = 0; u < units; ++u) {
          float s = -0.0f;
          for (std::size_t i = 0; i < m; ++i) s = s + vectors[u * dim + i] * query[i];
          EXPECT_LE(low[u], s) << "dim " << dim << " m " << m << " unit " << u;
          EXPECT_GE(high[u], s) << "dim " << dim << " m " << m << " unit " << u;
        }
      }
    }
  }
  std::vector<float> vectors(4 * 8, 0.5f);
  vectors[9] = NAN;
  EXPECT_TRUE(make_coarse_vectors(vectors, 8).codes.empty());
  vectors[9] = 1e30f;
  const CoarseVectors huge = make_coarse_vectors(vectors, 8);
  const std::vector<float> query(8, 1e30f);
  EXPECT_TRUE(make_coarse_query(huge, query.data(), 8).codes.empty());
  const std::vector<float> infinite(8, INFINITY);
  EXPECT_TRUE(make_coarse_query(make_coarse_vectors(std::vector<float>(4 * 8, 0.5f), 8), infinite.data(), 8)
                  .codes.empty());
}

}  // namespace
}  // namespace qz::search
