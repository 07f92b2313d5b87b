/*
 * Finds the vocabulary key closest to a query without comparing it with every entry. The
 * constructor files each entry's position under its bucket hashes and sorts the pairs; a query is
 * cut and hashed the same way, gathers the positions filed under its hashes and compares those
 * keys in full. Both sides use the one least similarity, as another value would cut keys elsewhere
 * and miss matches.
 */
#include "voice/fuzzy_key_index.h"

#include <algorithm>

namespace qz::voice {
namespace {

constexpr std::uint64_t kWholeBucket = 0xFFFFFFFFu;

std::uint64_t mix(std::uint64_t h, std::uint64_t value) {
  std::uint64_t z = h ^ (value + 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t bucket_hash(std::u32string_view key, std::uint64_t segment, std::u32string_view part) {
  // Needs a key that is not empty because of front(); the constructor and best_match skip empty
  // keys before coming here.
  std::uint64_t h = mix(mix(mix(0, key.size()), key.front()), segment);
  for (const char32_t c : part) h = mix(h, c);
  return h;
}

double similarity(std::size_t distance, std::size_t n) {
  return 1.0 - static_cast<double>(distance) / static_cast<double>(n);
}

// The bucket hashes a key of length n >= 1 is filed under; none when no key can match it.
std::vector<std::uint64_t> buckets_of(std::u32string_view key, double min_sim) {
  const std::size_t n = key.size();
  const int most = max_key_distance(n, min_sim);
  if (most < 0) return {};
  const std::size_t tail = n - 1;  // positions after the first character
  const std::size_t segments = static_cast<std::size_t>(most) + 1;
  // Example: n = 2 with a least similarity of 0.5 allows 1 difference, so 2 segments would have to
  // share 1 position.
  if (segments > tail) return {bucket_hash(key, kWholeBucket, {})};
  std::vector<std::uint64_t> hashes;
  hashes.reserve(segments);
  for (std::size_t s = 0; s < segments; ++s) {
    // Example: n = 8 with a least similarity of 0.7 allows 2 differences (0.75), so 3 segments
    // cover positions 1-2, 3-4 and 5-7.
    const std::size_t begin = 1 + s * tail / segments;
    const std::size_t end = 1 + (s + 1) * tail / segments;
    hashes.push_back(bucket_hash(key, s, key.substr(begin, end - begin)));
  }
  return hashes;
}

}  // namespace

int max_key_distance(std::size_t n, double min_sim) {
  int most = -1;
  // Uses the same floating-point formula as the ranking, so rounding cannot make the two disagree
  // about the limit.
  for (std::size_t d = 0; d <= n && similarity(d, n) >= min_sim; ++d) most = static_cast<int>(d);
  return most;
}

FuzzyKeyIndex::FuzzyKeyIndex(std::span<const OrderEntry> entries, double min_sim) : min_sim_(min_sim) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key.empty()) continue;
    for (const std::uint64_t h : buckets_of(entries[i].key, min_sim)) filed_.emplace_back(h, static_cast<std::uint32_t>(i));
  }
  std::sort(filed_.begin(), filed_.end());
}

std::optional<std::size_t> FuzzyKeyIndex::best_match(std::span<const OrderEntry> entries, std::u32string_view key) const {
  if (key.empty()) return std::nullopt;
  const std::size_t n = key.size();
  const auto most = static_cast<std::size_t>(std::max(max_key_distance(n, min_sim_), 0));
  std::vector<std::uint32_t> candidates;
  const auto hashes = buckets_of(key, min_sim_);
  for (const std::uint64_t h : hashes) {
    // Position 0 is the smallest possible, so this lands on the first pair with the hash.
    auto it = std::lower_bound(filed_.begin(), filed_.end(), std::pair<std::uint64_t, std::uint32_t>(h, 0));
    for (; it != filed_.end() && it->first == h; ++it) candidates.push_back(it->second);
  }
  // An entry may share several segments with the query. Sorting drops the repeats and restores
  // entry order, which settles ties; a single list is already in order.
  if (hashes.size() > 1) {
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }

  std::optional<std::size_t> best;
  double best_similarity = min_sim_;
  std::optional<std::uint64_t> best_count;  // none ranks below every count
  for (const std::uint32_t at : candidates) {
    const OrderEntry& entry = entries[at];
    // Other lengths and first characters only share a hash by accident.
    if (entry.key.size() != n || entry.key.front() != key.front()) continue;
    std::size_t distance = 0;
    for (std::size_t i = 1; i < n && distance <= most; ++i) distance += entry.key[i] != key[i];
    if (distance > most) continue;
    const double sim = similarity(distance, n);
    // The empty best_count lets an entry exactly at the least similarity win first; after that a
    // full tie keeps the earlier entry.
    if (sim > best_similarity || (sim == best_similarity && (!best_count || entry.count > *best_count))) {
      best = at;
      best_similarity = sim;
      best_count = entry.count;
    }
  }
  return best;
}

}  // namespace qz::voice
