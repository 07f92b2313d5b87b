#include "search/vector_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

}  // namespace
}  // namespace qz::search
