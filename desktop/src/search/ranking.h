#pragma once
// Ranking one question against one engine: word score, vector similarity, fusion by rank,
// adjustments by the configured weights, then the article step.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/task_runner.h"
#include "search/engine.h"
#include "search/search_meta.h"

namespace qz::search {

using ScoredUnit = std::pair<std::uint32_t, double>;  // unit index, score
using VoteTable = std::unordered_map<std::uint64_t, std::uint64_t>;

struct RankCandidate {
  std::uint64_t chunk = 0;
  std::optional<std::uint64_t> word_rank;    // 1-based
  std::optional<std::uint64_t> vector_rank;  // 1-based
  double score = 0;
};

// The best 100 units by BM25 over the scoring words, ties by unit index.
std::vector<ScoredUnit> word_list(const Engine& engine, const std::vector<std::string>& scoring_words);

// The best min(units, 100) units by dot product with the query vector, best first, ties by unit
// index. Empty when the engine has no vectors (dim 0). The engine's 8-bit copy of the vectors
// bounds every score, so that only the units that can be among the best are scored exactly; the
// list is the same. The scan is shared with a few jobs of the runner when one is given.
std::vector<ScoredUnit> vector_list(const Engine& engine, const std::vector<float>& query,
                                    TaskRunner* runner = nullptr);

// How many threads share the vector list: the caller and that many less one jobs of the runner.
std::size_t vector_scan_threads();

// The list's distinct chunks in order (at most 25); adds the votes of its first vote_window
// entries to the table.
std::vector<std::uint64_t> collect_groups(const std::vector<std::uint64_t>& unit_chunk, std::vector<ScoredUnit> list,
                                          VoteTable& votes, std::uint64_t vote_window);

// Reciprocal-rank fusion of the two group lists, sorted stably by score.
std::vector<RankCandidate> fuse_groups(const std::vector<std::uint64_t>& word_groups,
                                       const std::vector<std::uint64_t>& vector_groups);

// What the adjustments need to know about the question.
struct QuestionFacts {
  StringSet coverage_words;
  std::vector<std::pair<std::string, double>> routes;  // law text, weight; by weight
  bool penalty_intent = false;
};

// The adjustments applied to each candidate, then the final stable order.
void adjust_candidates(const SearchMeta& meta, const Engine& engine, const QuestionFacts& facts,
                       const VoteTable& votes, std::vector<RankCandidate>& candidates);

// The ranking's steps that need no query vector (question texts, the word list with its groups
// and votes, the word sets, law routes and penalty intent), so that they can run while the
// model embeds the question.
struct WordRanking {
  std::vector<std::uint64_t> word_groups;
  VoteTable votes;
  QuestionFacts facts;
};
WordRanking rank_words(const SearchMeta& meta, const Engine& engine, std::string_view text);

// The rest for the same text: the vector list and its groups, fusion, adjustments, the final
// order and the article step.
std::vector<std::uint64_t> finish_ranking(const SearchMeta& meta, const Engine& engine, WordRanking words,
                                          const std::optional<std::vector<float>>& query, std::string_view text,
                                          std::uint64_t k, TaskRunner* runner = nullptr);

// Chunk indices of the best chunks for the question, best first, at most k.
std::vector<std::uint64_t> rank_units(const SearchMeta& meta, const Engine& engine,
                                      const std::optional<std::vector<float>>& query, std::string_view text,
                                      std::uint64_t k, TaskRunner* runner = nullptr);

}  // namespace qz::search
