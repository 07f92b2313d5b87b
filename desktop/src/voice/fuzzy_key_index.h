#pragma once
// The fuzzy match of a phonetic key against the vocabulary's order entries. The rule: among
// entries whose key has the same length n and the same first character, similarity is
// 1 - (differing positions) / n; the best needs at least the least similarity, a higher
// similarity wins, then a higher count, then the earlier entry.
//
// Only entries that can reach the least similarity are looked at: for each length the most
// differing positions D allowed are known, and positions 1..n-1 are cut into D + 1 segments, so
// a key within D differences equals the query in at least one segment (pigeonhole). The entries
// are filed under a hash of (length, first character, segment number, segment); a query reads
// its D + 1 lists and checks each candidate in full, in entry order, with the plain rule. When
// D + 1 segments do not fit, the entries of that length and first character form one list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "voice/order_entry.h"

namespace qz::voice {

// The most differing positions of two keys of length n whose similarity still reaches
// `min_sim`; -1 when not even equal keys reach it.
int max_key_distance(std::size_t n, double min_sim);

class FuzzyKeyIndex {
 public:
  FuzzyKeyIndex() = default;
  FuzzyKeyIndex(std::span<const OrderEntry> entries, double min_sim);

  // The position in `entries` (the ones the index was built from) of the best match of `key`.
  std::optional<std::size_t> best_match(std::span<const OrderEntry> entries, std::u32string_view key) const;

 private:
  // (bucket hash, entry position), sorted.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> filed_;
  double min_sim_ = 0;
};

}  // namespace qz::voice
