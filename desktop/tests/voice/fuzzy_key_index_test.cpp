/*
 * Holds the fuzzy key index to the answers of a plain reference scan over the same entries, and
 * pins the two rules behind it: how many differing characters a least similarity allows, and that
 * a match needs equal length and an equal first character. An index is built for one least
 * similarity, and best_match() takes the entries again and answers with a position in them.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference_fuzzy_match.h"
#include "voice/fuzzy_key_index.h"

namespace qz::voice {
namespace {

TEST(FuzzyKeyIndex, MostDifferencesFollowTheLeastSimilarity) {
  // One difference in six gives 1 - 1/6 = 0.833, too little for 0.85; one in seven gives 0.857,
  // which is enough. Above 1 even equal keys fail, hence -1, and below 0 the result stops at the
  // key's length.
  EXPECT_EQ(max_key_distance(6, 0.85), 0);
  EXPECT_EQ(max_key_distance(7, 0.85), 1);
  EXPECT_EQ(max_key_distance(14, 0.85), 2);
  EXPECT_EQ(max_key_distance(5, 0.8), 1);   // 1 - 1/5 is exactly 0.8
  EXPECT_EQ(max_key_distance(5, 1.0), 0);
  EXPECT_EQ(max_key_distance(5, 1.5), -1);
  EXPECT_EQ(max_key_distance(5, 0.0), 5);
  EXPECT_EQ(max_key_distance(5, -3.0), 5);
}

// Keys over a three-letter alphabet, so that near and equal keys are frequent; counts from a
// small range, so that ties are too.
std::u32string random_key(std::mt19937& rng, std::size_t length) {
  static constexpr char32_t kLetters[] = {U'а', U'к', U'т'};
  std::u32string key;
  for (std::size_t i = 0; i < length; ++i) key.push_back(kLetters[rng() % 3]);
  return key;
}

TEST(FuzzyKeyIndex, FindsWhatThePlainScanFinds) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(20240611);
  const double least_similarities[] = {0.85, 0.8, 0.75, 0.6, 0.5, 0.0, -1.0, 1.0, 1.01, 0.9};
  for (const double min_sim : least_similarities) {
    int matched = 0;
    for (int round = 0; round < 4; ++round) {
      std::vector<OrderEntry> entries;
      std::set<std::u32string> seen;
      const std::size_t size = 50 + rng() % 400;
      while (entries.size() < size) {
        std::u32string key = random_key(rng, 1 + rng() % 12);
        // Keys stay unique; a repeated one is dropped and the loop draws again.
        if (!seen.insert(key).second) continue;
        entries.push_back(OrderEntry{std::move(key), "w" + std::to_string(entries.size()), rng() % 4});
      }
      const FuzzyKeyIndex index(entries, min_sim);
      for (int q = 0; q < 600; ++q) {
        // Even rounds ask for random keys, with lengths from 0 to 13, past both ends of the stored
        // ones. Odd rounds take a stored key and overwrite one character, which leaves it equal or
        // one difference away.
        std::u32string query = q % 2 == 0 ? random_key(rng, rng() % 14) : entries[rng() % entries.size()].key;
        if (q % 2 == 1 && !query.empty()) query[rng() % query.size()] = U'т';
        const auto expected = testing::reference_fuzzy_match(entries, query, min_sim);
        ASSERT_EQ(index.best_match(entries, query), expected) << "min_sim " << min_sim << " query length " << query.size();
        matched += expected.has_value();
      }
    }
    // Only a least similarity above 1 leaves nothing to compare.
    EXPECT_EQ(matched > 0, min_sim <= 1.0) << "min_sim " << min_sim;
  }
}

TEST(FuzzyKeyIndex, KeysOfOtherLengthsOrFirstCharactersNeverMatch) {
  const std::vector<OrderEntry> entries = {{U"катак", "a", 1}, {U"такак", "b", 1}, {U"катака", "c", 1}};
  // At 0.0 every character may differ, so length and first character alone rule keys out. "ктттт"
  // differs from "катак" in three places of five and still matches.
  const FuzzyKeyIndex index(entries, 0.0);
  EXPECT_EQ(index.best_match(entries, U"кттт"), std::nullopt);
  EXPECT_EQ(index.best_match(entries, U"тттт"), std::nullopt);
  EXPECT_EQ(index.best_match(entries, U"ктттт"), 0u);
  EXPECT_EQ(index.best_match(entries, U""), std::nullopt);
}

}  // namespace
}  // namespace qz::voice
