#pragma once
// Dot products of every stored unit vector with the query vector.

#include <cstddef>
#include <cstdint>

namespace qz::search {

// out[u] = sum over i < m of vectors[u*dim + i] * query[i], each unit summed in increasing i
// from -0.0 in 32-bit floats. Several units are scanned side by side; each keeps its own order.
void dot_scores(const float* vectors, std::size_t units, std::size_t dim, const float* query, std::size_t m,
                float* out);

// The same for the listed units only: out[k] is the score of unit units[k].
void dot_scores_of(const float* vectors, std::size_t dim, const std::uint32_t* units, std::size_t count,
                   const float* query, std::size_t m, float* out);

}  // namespace qz::search
