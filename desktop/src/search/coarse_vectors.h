#pragma once
// An 8-bit copy of an engine's unit vectors that bounds every exact score from both sides, so
// that a question scores exactly only the units that can be among the best.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/task_runner.h"

namespace qz::search {

struct CoarseVectors {
  std::size_t stride = 0;             // codes per unit: dim rounded up to 16, zero-padded
  std::vector<std::int8_t> codes;     // unit u's vector ≈ scale[u] × codes[u × stride ...]
  std::vector<double> scale;          // per unit: every |v_i - scale × code_i| ≤ scale / 2
  std::vector<double> l1;             // per unit: sum of |v_i|
  std::vector<double> l2;             // per unit: Euclidean length
  double max_abs = 0;                 // the largest |v_i| of all units
};

// Empty (no codes) when the engine has no vectors or any of them is not finite; such engines
// score every unit exactly. Runs of units are coded on a few jobs of the runner (none when it is
// null) besides the caller.
CoarseVectors make_coarse_vectors(const std::vector<float>& vectors, std::size_t dim, TaskRunner* runner = nullptr);

// The query's side of the bounds, made once per question.
struct CoarseQuery {
  std::vector<std::int16_t> codes;  // stride entries; zero from the m-th on
  double scale = 0;                 // every |q_i - scale × code_i| ≤ scale / 2
  double code_l1 = 0;               // scale × sum of |code_i|
  double l2 = 0;                    // Euclidean length of q_0 ... q_(m-1)
  std::size_t m = 0;
};

// Nothing usable (empty codes) when the query is not finite, or when its scores could leave the
// range of 32-bit floats, so that the rounding bound would not hold.
CoarseQuery make_coarse_query(const CoarseVectors& coarse, const float* query, std::size_t m);

// Bounds of the exact scores (summed as the vector scan sums them) of units [begin, begin +
// count): low[i] ≤ score of unit begin + i ≤ high[i].
void coarse_bounds(const CoarseVectors& coarse, const CoarseQuery& query, std::size_t begin, std::size_t count,
                   double* low, double* high);

}  // namespace qz::search
