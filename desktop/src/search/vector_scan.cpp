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
// ahead, a line or so per step. next is null for the last group.
void dot_four(const float* rows, const float* next, std::size_t dim, const float* query, std::size_t m,
              float* out) {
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
    const float* r = rows + i;
    __m128 x0 = _mm_loadu_ps(r);
    __m128 x1 = _mm_loadu_ps(r + dim);
    __m128 x2 = _mm_loadu_ps(r + 2 * dim);
    __m128 x3 = _mm_loadu_ps(r + 3 * dim);
    _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
    acc = _mm_add_ps(acc, _mm_mul_ps(x0, _mm_set1_ps(query[i])));
    acc = _mm_add_ps(acc, _mm_mul_ps(x1, _mm_set1_ps(query[i + 1])));
    acc = _mm_add_ps(acc, _mm_mul_ps(x2, _mm_set1_ps(query[i + 2])));
    acc = _mm_add_ps(acc, _mm_mul_ps(x3, _mm_set1_ps(query[i + 3])));
  }
  for (; i < m; ++i) {
    const float* r = rows + i;
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_setr_ps(r[0], r[dim], r[2 * dim], r[3 * dim]), _mm_set1_ps(query[i])));
  }
  _mm_storeu_ps(out, acc);
}

#endif

}  // namespace

void dot_scores(const float* vectors, std::size_t units, std::size_t dim, const float* query, std::size_t m,
                float* out) {
  std::size_t u = 0;
#ifdef QZ_SCAN_SSE
  for (; u + 4 <= units; u += 4) {
    const float* next = u + 8 <= units ? vectors + (u + 4) * dim : nullptr;
    dot_four(vectors + u * dim, next, dim, query, m, out + u);
  }
#endif
  for (; u < units; ++u) dot_one(vectors + u * dim, query, m, out + u);
}

}  // namespace qz::search
