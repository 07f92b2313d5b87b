#include "search/coarse_vectors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "platform/system_info.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QZ_COARSE_SSE 1
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QZ_COARSE_AVX2 1
#endif

namespace qz::search {
namespace {

constexpr std::size_t kStrideStep = 16;  // codes read at once
constexpr int kVectorCodeMax = 127;
constexpr int kQueryCodeMax = 32767;
// Headroom for the rounding of the bounds' own arithmetic in doubles.
constexpr double kBoundMargin = 1e-6;
// Exact scores farther from zero than this could overflow a 32-bit float on the way.
constexpr double kScoreLimit = 1e37;
// Units per part of the copy, and at most this many threads of the runner besides the caller.
constexpr std::size_t kCodePartUnits = 1024;
constexpr unsigned kMaxCodeHelpers = 7;

std::size_t code_helpers() {
  static const std::size_t helpers =
      std::clamp(platform::processor_count().value_or(1), 1u, kMaxCodeHelpers + 1) - 1;
  return helpers;
}

#ifdef QZ_COARSE_AVX2

// The same sums as code_dots below for four units, 16 codes a step, on processors with AVX2.
__attribute__((target("avx2"))) void code_dots_four_avx2(const std::int8_t* codes, std::size_t stride,
                                                          const std::int16_t* query, std::int32_t* out) {
  __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
  for (std::size_t i = 0; i < stride; i += kStrideStep) {
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(query + i));
    const std::int8_t* c = codes + i;
    const __m256i x0 = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
    const __m256i x1 = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + stride)));
    const __m256i x2 = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 * stride)));
    const __m256i x3 = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 3 * stride)));
    acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(x0, q));
    acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(x1, q));
    acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(x2, q));
    acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(x3, q));
  }
  // Lane k of the result: the sum of the lanes of the k-th sum.
  const __m256i t01 = _mm256_hadd_epi32(acc0, acc1);
  const __m256i t23 = _mm256_hadd_epi32(acc2, acc3);
  const __m256i t = _mm256_hadd_epi32(t01, t23);
  const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sums);
}

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif

// Sums of codes × query codes over the stride for `count` (at most 4) consecutive units, exact in
// 32 bits: the query's code range is chosen so that no sum can leave it. Four units share each
// load of the query codes.
void code_dots(const std::int8_t* codes, std::size_t stride, std::size_t count, const std::int16_t* query,
               std::int32_t* out) {
#ifdef QZ_COARSE_AVX2
  if (count == 4 && has_avx2()) {
    code_dots_four_avx2(codes, stride, query, out);
    return;
  }
#endif
#ifdef QZ_COARSE_SSE
  if (count == 4) {
    auto step = [&](__m128i acc, std::size_t k, std::size_t i, __m128i q_lo, __m128i q_hi) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + k * stride + i));
      // Each byte doubled into a 16-bit lane, then shifted down with its sign.
      const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8);
      const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(x, x), 8);
      return _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, q_lo), _mm_madd_epi16(hi, q_hi)));
    };
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    for (std::size_t i = 0; i < stride; i += kStrideStep) {
      const __m128i q_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(query + i));
      const __m128i q_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(query + i + 8));
      a0 = step(a0, 0, i, q_lo, q_hi);
      a1 = step(a1, 1, i, q_lo, q_hi);
      a2 = step(a2, 2, i, q_lo, q_hi);
      a3 = step(a3, 3, i, q_lo, q_hi);
    }
    // Lane k of the result: the sum of the lanes of the k-th sum.
    const __m128i t0 = _mm_unpacklo_epi32(a0, a1);
    const __m128i t1 = _mm_unpackhi_epi32(a0, a1);
    const __m128i t2 = _mm_unpacklo_epi32(a2, a3);
    const __m128i t3 = _mm_unpackhi_epi32(a2, a3);
    const __m128i sums = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2)),
                                       _mm_add_epi32(_mm_unpacklo_epi64(t1, t3), _mm_unpackhi_epi64(t1, t3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sums);
    return;
  }
#endif
  for (std::size_t k = 0; k < count; ++k) {
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < stride; ++i) sum += static_cast<std::int32_t>(codes[k * stride + i]) * query[i];
    out[k] = sum;
  }
}

std::int64_t rounded_code(double value, double scale, int limit) {
  if (scale == 0) return 0;
  return std::clamp<std::int64_t>(std::llround(value / scale), -limit, limit);
}

}  // namespace

CoarseVectors make_coarse_vectors(const std::vector<float>& vectors, std::size_t dim, TaskRunner* runner) {
  CoarseVectors c;
  if (dim == 0 || vectors.empty()) return c;
  const std::size_t units = vectors.size() / dim;
  c.stride = (dim + kStrideStep - 1) / kStrideStep * kStrideStep;
  c.codes.assign(units * c.stride, 0);
  c.scale.resize(units);
  c.l1.resize(units);
  c.l2.resize(units);
  const std::size_t parts = (units + kCodePartUnits - 1) / kCodePartUnits;
  std::vector<double> part_max(parts, 0);
  std::atomic<bool> finite{true};
  share_parts(runner, parts, code_helpers(), [&](std::size_t p) {
    const std::size_t begin = p * kCodePartUnits;
    const std::size_t end = std::min(units, begin + kCodePartUnits);
    const auto is_finite = [](float v) { return std::isfinite(v); };
    if (!std::all_of(vectors.begin() + begin * dim, vectors.begin() + end * dim, is_finite)) {
      finite = false;
      return;
    }
    for (std::size_t u = begin; u < end; ++u) {
      const float* row = vectors.data() + u * dim;
      double max_abs = 0, l1 = 0, squares = 0;
      for (std::size_t i = 0; i < dim; ++i) {
        const double v = row[i];
        max_abs = std::max(max_abs, std::abs(v));
        l1 += std::abs(v);
        squares += v * v;
      }
      const double scale = max_abs / kVectorCodeMax;
      std::int8_t* codes = c.codes.data() + u * c.stride;
      for (std::size_t i = 0; i < dim; ++i) codes[i] = static_cast<std::int8_t>(rounded_code(row[i], scale, kVectorCodeMax));
      c.scale[u] = scale;
      c.l1[u] = l1;
      c.l2[u] = std::sqrt(squares);
      part_max[p] = std::max(part_max[p], max_abs);
    }
  });
  if (!finite) return CoarseVectors{};
  c.max_abs = *std::max_element(part_max.begin(), part_max.end());
  return c;
}

CoarseQuery make_coarse_query(const CoarseVectors& coarse, const float* query, std::size_t m) {
  CoarseQuery q;
  if (coarse.codes.empty() || m > coarse.stride) return q;
  double max_abs = 0, squares = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (!std::isfinite(query[i])) return q;
    max_abs = std::max(max_abs, std::abs(static_cast<double>(query[i])));
    squares += static_cast<double>(query[i]) * query[i];
  }
  if (max_abs * coarse.max_abs * static_cast<double>(m) > kScoreLimit) return q;
  // No code sum may leave 32 bits: |sum| ≤ 127 × code limit × m.
  const std::int64_t sum_limit = std::numeric_limits<std::int32_t>::max() / (kVectorCodeMax * std::max<std::size_t>(m, 1));
  const int code_limit = static_cast<int>(std::min<std::int64_t>(kQueryCodeMax, sum_limit));
  if (code_limit < 1) return q;
  q.scale = max_abs / code_limit;
  q.codes.assign(coarse.stride, 0);
  double code_sum = 0;
  for (std::size_t i = 0; i < m; ++i) {
    q.codes[i] = static_cast<std::int16_t>(rounded_code(query[i], q.scale, code_limit));
    code_sum += std::abs(static_cast<double>(q.codes[i]));
  }
  q.code_l1 = q.scale * code_sum;
  q.l2 = std::sqrt(squares);
  q.m = m;
  return q;
}

void coarse_bounds(const CoarseVectors& coarse, const CoarseQuery& query, std::size_t begin, std::size_t count,
                   double* low, double* high) {
  // The exact score is a 32-bit sum of m rounded products: it lies within gamma × |q| × |v| of
  // the real dot product (gamma = m u / (1 - m u), u = 2^-24), and within m × 2^-149 more where
  // products fall below the normal range. The real dot product lies within
  // scale_v / 2 × scale_q × sum |q codes| + scale_q / 2 × sum |v_i| of the coarse one.
  const double m = static_cast<double>(query.m);
  const double unit_round = std::ldexp(1.0, -24);
  const double gamma = m * unit_round / (1 - m * unit_round);
  const double underflow = m * std::ldexp(1.0, -149);
  // The code sums of a block first, then its bounds in a loop of its own that the compiler can
  // vectorise.
  constexpr std::size_t kBlock = 64;
  std::int32_t dots[kBlock];
  for (std::size_t block = 0; block < count; block += kBlock) {
    const std::size_t size = std::min(kBlock, count - block);
    for (std::size_t i = 0; i < size; i += 4) {
      code_dots(coarse.codes.data() + (begin + block + i) * coarse.stride, coarse.stride,
                std::min<std::size_t>(4, size - i), query.codes.data(), dots + i);
    }
    const double* scale = coarse.scale.data() + begin + block;
    const double* l1 = coarse.l1.data() + begin + block;
    const double* l2 = coarse.l2.data() + begin + block;
    for (std::size_t i = 0; i < size; ++i) {
      const double approx = query.scale * scale[i] * static_cast<double>(dots[i]);
      const double error = 0.5 * scale[i] * query.code_l1 + 0.5 * query.scale * l1[i] + gamma * query.l2 * l2[i];
      const double bound = error * (1 + kBoundMargin) + kBoundMargin * std::abs(approx) + underflow;
      low[block + i] = approx - bound;
      high[block + i] = approx + bound;
    }
  }
}

}  // namespace qz::search
