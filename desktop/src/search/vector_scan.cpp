#include "search/vector_scan.h"

namespace qz::search {

void dot_scores(const float* vectors, std::size_t units, std::size_t dim, const float* query, std::size_t m,
                float* out) {
  constexpr std::size_t kBlock = 8;
  std::size_t u = 0;
  for (; u + kBlock <= units; u += kBlock) {
    const float* row = vectors + u * dim;
    float acc[kBlock];
    for (std::size_t l = 0; l < kBlock; ++l) acc[l] = -0.0f;
    for (std::size_t i = 0; i < m; ++i) {
      const float q = query[i];
      for (std::size_t l = 0; l < kBlock; ++l) acc[l] = acc[l] + row[l * dim + i] * q;
    }
    for (std::size_t l = 0; l < kBlock; ++l) out[u + l] = acc[l];
  }
  for (; u < units; ++u) {
    const float* row = vectors + u * dim;
    float s = -0.0f;
    for (std::size_t i = 0; i < m; ++i) s = s + row[i] * query[i];
    out[u] = s;
  }
}

}  // namespace qz::search
