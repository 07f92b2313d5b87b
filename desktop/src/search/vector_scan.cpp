#include "search/vector_scan.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define QZ_SCAN_SSE 1
#endif

namespace qz::search {
namespace {

void dot_one(const float* row, const float* query, std::size_t m, float* out) {
  float s = -0.0f;
  for (std::size_t i = 0; i < m; ++i) s = s + row[i] * query[i];
  *out = s;
}

#ifdef QZ_SCAN_SSE

// Four units side by side: four dimensions of the four rows are loaded and transposed, so that
// one register holds one dimension of the four units; each lane adds its products in increasing
// dimension order, exactly as dot_one does (separate multiply and add, no fused form). Four rows
// read at once defeat the hardware prefetcher, so the next four rows (contiguous) are fetched
// ahead, a line or so per step. next is null for the last group and for rows picked apart.
void dot_four(const float* const (&rows)[4], const float* next, std::size_t dim, const float* query, std::size_t m,
              float* const (&out)[4]) {
  constexpr std::size_t kLine = 64;
  const std::size_t steps = m / 4;
  const std::size_t lines = (4 * dim * sizeof(float) + kLine - 1) / kLine;
  const std::size_t per_step = steps == 0 ? 0 : (lines + steps - 1) / steps;
  const char* ahead = reinterpret_cast<const char*>(next);
  const std::size_t ahead_bytes = next != nullptr ? 4 * dim * sizeof(float) : 0;
  std::size_t fetched = 0;
  __m128 acc = _mm_set1_ps(-0.0f);
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    for (std::size_t k = 0; k < per_step && fetched < ahead_bytes; ++k, fetched += kLine) {
      _mm_prefetch(ahead + fetched, _MM_HINT_T0);
    }
    __m128 x0 = _mm_loadu_ps(rows[0] + i);
    __m128 x1 = _mm_loadu_ps(rows[1] + i);
    __m128 x2 = _mm_loadu_ps(rows[2] + i);
    __m128 x3 = _mm_loadu_ps(rows[3] + i);
    _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
    acc = _mm_add_ps(acc, _mm_mul_ps(x0, _mm_set1_ps(query[i])));
    acc = _mm_add_ps(acc, _mm_mul_ps(x1, _mm_set1_ps(query[i + 1])));
    acc = _mm_add_ps(acc, _mm_mul_ps(x2, _mm_set1_ps(query[i + 2])));
    acc = _mm_add_ps(acc, _mm_mul_ps(x3, _mm_set1_ps(query[i + 3])));
  }
  for (; i < m; ++i) {
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_setr_ps(rows[0][i], rows[1][i], rows[2][i], rows[3][i]), _mm_set1_ps(query[i])));
  }
  alignas(16) float sums[4];
  _mm_store_ps(sums, acc);
  for (int k = 0; k < 4; ++k) *out[k] = sums[k];
}

#endif

}  // namespace

void dot_scores(const float* vectors, std::size_t units, std::size_t dim, const float* query, std::size_t m,
                float* out) {
  std::size_t u = 0;
#ifdef QZ_SCAN_SSE
  for (; u + 4 <= units; u += 4) {
    const float* rows = vectors + u * dim;
    const float* next = u + 8 <= units ? rows + 4 * dim : nullptr;
    dot_four({rows, rows + dim, rows + 2 * dim, rows + 3 * dim}, next, dim, query, m,
             {out + u, out + u + 1, out + u + 2, out + u + 3});
  }
#endif
  for (; u < units; ++u) dot_one(vectors + u * dim, query, m, out + u);
}

void dot_scores_of(const float* vectors, std::size_t dim, const std::uint32_t* units, std::size_t count,
                   const float* query, std::size_t m, float* out) {
  std::size_t k = 0;
#ifdef QZ_SCAN_SSE
  for (; k + 4 <= count; k += 4) {
    dot_four({vectors + units[k] * dim, vectors + units[k + 1] * dim, vectors + units[k + 2] * dim,
              vectors + units[k + 3] * dim},
             nullptr, dim, query, m, {out + k, out + k + 1, out + k + 2, out + k + 3});
  }
#endif
  for (; k < count; ++k) dot_one(vectors + units[k] * dim, query, m, out + k);
}

}  // namespace qz::search
