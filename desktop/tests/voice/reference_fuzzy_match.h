/*
 * Picks the most similar entry of the key's length and first character, the higher count deciding
 * between equals, and returns its index, or nothing for an empty key.
 */
#pragma once
// The fuzzy match as a plain scan over every order entry, to check the index against.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "voice/order_entry.h"

namespace qz::testing {

inline std::optional<std::size_t> reference_fuzzy_match(std::span<const voice::OrderEntry> entries,
                                                        std::u32string_view key, double min_sim) {
  const std::size_t n = key.size();
  std::optional<std::size_t> best;
  double best_similarity = min_sim;
  // Below any real count, so a similarity of exactly min_sim is accepted even at count 0.
  std::int64_t best_count = -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const voice::OrderEntry& entry = entries[i];
    if (entry.key.size() != n || n == 0 || entry.key[0] != key[0]) continue;
    std::size_t distance = 0;
    for (std::size_t k = 0; k < n; ++k) distance += entry.key[k] != key[k];
    const double similarity = 1.0 - static_cast<double>(distance) / static_cast<double>(n);
    const auto count = static_cast<std::int64_t>(entry.count);
    // One wrong character in four gives 1 - 1/4 = 0.75. On a full tie the earlier entry stays.
    if (similarity > best_similarity || (similarity == best_similarity && count > best_count)) {
      best = i;
      best_similarity = similarity;
      best_count = count;
    }
  }
  return best;
}

}  // namespace qz::testing
