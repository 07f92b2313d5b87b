#include "search/ranking.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "common/unicode_text.h"
#include "platform/system_info.h"
#include "search/article_pin.h"
#include "search/coarse_vectors.h"
#include "search/unit_scores.h"
#include "search/vector_scan.h"
#include "search/words.h"

namespace qz::search {
namespace {

constexpr std::size_t kListLimit = 100;         // units kept in each of the word and vector lists
constexpr std::size_t kGroupLimit = 25;         // distinct chunks taken from each list into the fusion
constexpr double kBm25K1 = 1.5;                 // BM25 k1: how fast repeats of a word stop adding score
constexpr double kBm25B = 0.75;                 // BM25 b: how much a unit's length scales its word counts
constexpr double kRrfK = 60.0;                  // reciprocal-rank fusion: rank r adds 1 / (r + k)
constexpr double kSingleTriggerFactor = 0.6;    // a law route met by one trigger word counts this much
constexpr double kVectorChampionExtra = 0.002;  // on top of the champion bonus for the vector list's first
constexpr std::uint64_t kMaxExtraVotes = 4;     // votes beyond the first that add a bonus

// IEEE 754 totalOrder as a signed key: greater key, greater value.
std::int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

bool greater_total(double a, double b) { return total_order_key(a) > total_order_key(b); }

// Units per part of the vector scan (1.5 MB of vectors at H = 384), and at most this many
// threads of the pool besides the caller: the scan is bound by memory reads, which a few cores
// already saturate.
constexpr std::size_t kScanPartUnits = 1024;
constexpr unsigned kMaxScanHelpers = 3;

std::size_t scan_helpers() { return vector_scan_threads() - 1; }

struct ScanEntry {
  std::int32_t key;  // totalOrder key of the score
  std::uint32_t unit;
  float score;
};

ScanEntry scan_entry(float score, std::uint32_t unit) {
  const auto bits = std::bit_cast<std::int32_t>(score);
  return {bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1), unit, score};
}

bool scan_better(const ScanEntry& a, const ScanEntry& b) { return a.key != b.key ? a.key > b.key : a.unit < b.unit; }

// Keeps the best 100 entries, in no particular order.
void keep_best(std::vector<ScanEntry>& entries) {
  if (entries.size() <= kListLimit) return;
  std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kListLimit), entries.end(),
                   scan_better);
  entries.resize(kListLimit);
}

// Every unit scored exactly: the best 100, in no particular order. Each part keeps its own best
// 100; the order is total, so the best 100 of all are among them.
std::vector<ScanEntry> scan_all(const Engine& engine, const std::vector<float>& query, std::size_t m, std::size_t n,
                                TaskRunner* runner) {
  const std::size_t parts = (n + kScanPartUnits - 1) / kScanPartUnits;
  std::vector<std::vector<ScanEntry>> kept(parts);
  share_parts(runner, parts, scan_helpers(), [&](std::size_t p) {
    const std::size_t begin = p * kScanPartUnits;
    const std::size_t count = std::min(n, begin + kScanPartUnits) - begin;
    std::vector<float> scores(count);
    dot_scores(engine.vectors.data() + begin * engine.dim, count, engine.dim, query.data(), m, scores.data());
    std::vector<ScanEntry>& part = kept[p];
    part.resize(count);
    for (std::size_t i = 0; i < count; ++i) part[i] = scan_entry(scores[i], static_cast<std::uint32_t>(begin + i));
    keep_best(part);
  });
  std::vector<ScanEntry> best;
  best.reserve(std::min(n, parts * kListLimit));
  for (const auto& part : kept) best.insert(best.end(), part.begin(), part.end());
  keep_best(best);
  return best;
}

// The greatest 100 lower bounds met so far, over distinct units: at least 100 units score at
// least the least of them (the bar), so a unit whose upper bound stays below it is not among the
// best 100. The parts merge their bounds in as they end, so the bar rises for the parts after.
class LowBar {
 public:
  double bar() const { return bar_.load(std::memory_order_relaxed); }

  // Merges the lower bounds (reordering them) and raises the bar once 100 are known.
  void merge(std::vector<double>& lows) {
    const double at_start = bar();
    std::erase_if(lows, [&](double low) { return low < at_start; });
    if (lows.empty()) return;
    std::lock_guard guard(lock_);
    best_.insert(best_.end(), lows.begin(), lows.end());
    if (best_.size() < kListLimit) return;
    std::nth_element(best_.begin(), best_.begin() + (kListLimit - 1), best_.end(), std::greater<>());
    best_.resize(kListLimit);
    bar_.store(best_.back(), std::memory_order_relaxed);
  }

 private:
  std::mutex lock_;
  std::vector<double> best_;
  std::atomic<double> bar_{-std::numeric_limits<double>::infinity()};
};

// The same best 100 of more than 100 units, scoring exactly only the units whose coarse upper
// bound reaches the 100th greatest lower bound of all units. Lower bounds below the bar cannot be
// among the greatest 100, so the bar once every part has merged is that of all units.
std::vector<ScanEntry> scan_bounded(const Engine& engine, const CoarseQuery& coarse, const std::vector<float>& query,
                                    std::size_t m, std::size_t n, TaskRunner* runner) {
  struct Bounds {
    std::uint32_t unit;
    double high;
  };
  const std::size_t parts = (n + kScanPartUnits - 1) / kScanPartUnits;
  std::vector<std::vector<Bounds>> kept(parts);
  LowBar low_bar;
  share_parts(runner, parts, scan_helpers(), [&](std::size_t p) {
    const std::size_t begin = p * kScanPartUnits;
    const std::size_t count = std::min(n, begin + kScanPartUnits) - begin;
    std::array<double, kScanPartUnits> low, high;
    coarse_bounds(engine.coarse, coarse, begin, count, low.data(), high.data());
    const double bar = low_bar.bar();
    std::vector<Bounds>& part = kept[p];
    std::vector<double> lows;
    for (std::size_t i = 0; i < count; ++i) {
      if (high[i] < bar) continue;
      part.push_back({static_cast<std::uint32_t>(begin + i), high[i]});
      lows.push_back(low[i]);
    }
    low_bar.merge(lows);
  });
  const double bar = low_bar.bar();
  std::vector<std::uint32_t> units;
  for (const auto& part : kept) {
    for (const Bounds& b : part) {
      if (b.high >= bar) units.push_back(b.unit);
    }
  }
  std::vector<float> scores(units.size());
  dot_scores_of(engine.vectors.data(), engine.dim, units.data(), units.size(), query.data(), m, scores.data());
  std::vector<ScanEntry> best(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) best[i] = scan_entry(scores[i], units[i]);
  keep_best(best);
  return best;
}

struct QuestionTexts {
  std::string t1;
  std::string scoring;
};

QuestionTexts question_texts(const SearchMeta& meta, const Engine& engine, std::string_view text) {
  QuestionTexts q;
  q.t1 = replace_latin_words(meta, text);
  std::vector<std::string> expansion;
  for (const auto& word : index_words(meta, q.t1)) {
    const auto it = meta.meta.slang.find(word);
    if (it == meta.meta.slang.end() || engine.text_words.contains(word)) continue;
    expansion.insert(expansion.end(), it->second.begin(), it->second.end());
  }
  const std::string t2 = strip_filler_words(meta, q.t1);
  if (expansion.empty()) {
    q.scoring = t2;
    return q;
  }
  q.scoring = t2 + " " + t2;
  StringSet seen;
  for (const auto& e : expansion) {
    if (seen.insert(e).second) q.scoring += " " + e;
  }
  return q;
}

std::vector<std::pair<std::string, double>> law_routes(const SearchMeta& meta, const StringSet& route_words) {
  std::vector<std::pair<std::string, double>> routes;
  for (const Cat& cat : meta.meta.categories) {
    std::size_t hits = 0;
    for (const auto& t : cat.triggers) hits += route_words.contains(t) ? 1 : 0;
    if (hits == 0) continue;
    const double factor = hits == 1 ? kSingleTriggerFactor : 1.0;
    for (const auto& entry : cat.laws) {
      // Named, not a structured binding: the lambda below captures it.
      const std::string& law = entry.first;
      const double v = entry.second * factor;
      const auto it = std::find_if(routes.begin(), routes.end(), [&](const auto& r) { return r.first == law; });
      if (it == routes.end()) {
        routes.emplace_back(law, v);
      } else if (v > it->second) {
        it->second = v;
      }
    }
  }
  std::stable_sort(routes.begin(), routes.end(),
                   [](const auto& a, const auto& b) { return greater_total(a.second, b.second); });
  return routes;
}

bool carries_penalty(const Chunk& c) {
  return c.stars != 0 || (c.term && !c.term->empty()) || c.fine_min || c.fine_max;
}

}  // namespace

std::size_t vector_scan_threads() {
  static const std::size_t threads = std::clamp(platform::processor_count().value_or(1), 1u, kMaxScanHelpers + 1);
  return threads;
}

std::vector<ScoredUnit> word_list(const Engine& engine, const std::vector<std::string>& scoring_words) {
  const double avgdl = engine.avgdl;
  UnitScores score(engine.unit_sums, engine.unit_count());
  for (const auto& word : scoring_words) {
    const auto postings = engine.postings.find(word);
    const auto idf = engine.idf.find(word);
    if (postings == engine.postings.end() || idf == engine.idf.end()) continue;
    for (const Posting& p : postings->second) {
      const double tf = static_cast<double>(p.tf);
      const double dl = static_cast<double>(engine.unit_len[p.unit]);
      const double d = ((dl * kBm25B) / avgdl + (1.0 - kBm25B)) * kBm25K1 + tf;
      const double c = ((tf * (kBm25K1 + 1.0)) / d) * idf->second;
      score.add(p.unit, c);
    }
  }
  std::vector<ScoredUnit> list;
  for (const auto u : score.touched()) {
    if (score.score(u) > 0) list.emplace_back(u, score.score(u));
  }
  auto better = [](const ScoredUnit& a, const ScoredUnit& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  const std::size_t keep = std::min(list.size(), kListLimit);
  std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(keep), list.end(), better);
  list.resize(keep);
  return list;
}

std::vector<ScoredUnit> vector_list(const Engine& engine, const std::vector<float>& query, TaskRunner* runner) {
  if (engine.dim == 0) return {};
  const std::size_t n = engine.vectors.size() / engine.dim;
  const std::size_t m = std::min<std::size_t>(query.size(), engine.dim);
  const CoarseQuery coarse = n > kListLimit ? make_coarse_query(engine.coarse, query.data(), m) : CoarseQuery{};
  std::vector<ScanEntry> best = coarse.codes.empty() ? scan_all(engine, query, m, n, runner)
                                                     : scan_bounded(engine, coarse, query, m, n, runner);
  std::sort(best.begin(), best.end(), scan_better);
  std::vector<ScoredUnit> list;
  list.reserve(best.size());
  for (const ScanEntry& e : best) list.emplace_back(e.unit, static_cast<double>(e.score));
  return list;
}

std::vector<std::uint64_t> collect_groups(const std::vector<std::uint64_t>& unit_chunk, std::vector<ScoredUnit> list,
                                          VoteTable& votes, std::uint64_t vote_window) {
  std::vector<std::uint64_t> groups;
  std::unordered_set<std::uint64_t> met;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint64_t g = unit_chunk[list[i].first];
    if (i < vote_window) ++votes[g];
    if (met.insert(g).second && groups.size() < kGroupLimit) groups.push_back(g);
  }
  return groups;
}

std::vector<RankCandidate> fuse_groups(const std::vector<std::uint64_t>& word_groups,
                                       const std::vector<std::uint64_t>& vector_groups) {
  std::vector<RankCandidate> candidates;
  std::unordered_map<std::uint64_t, std::size_t> at;
  auto add = [&](const std::vector<std::uint64_t>& groups, bool word) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const std::uint64_t r = i + 1;
      auto [it, fresh] = at.try_emplace(groups[i], candidates.size());
      if (fresh) candidates.push_back(RankCandidate{groups[i], std::nullopt, std::nullopt, 0.0});
      RankCandidate& c = candidates[it->second];
      c.score = c.score + 1.0 / (static_cast<double>(r) + kRrfK);
      (word ? c.word_rank : c.vector_rank) = r;
    }
  };
  add(word_groups, true);
  add(vector_groups, false);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const RankCandidate& a, const RankCandidate& b) { return greater_total(a.score, b.score); });
  return candidates;
}

void adjust_candidates(const SearchMeta& meta, const Engine& engine, const QuestionFacts& facts,
                       const VoteTable& votes, std::vector<RankCandidate>& candidates) {
  const W& w = meta.meta.w;
  const double pb = facts.penalty_intent ? w.PENALTY_BONUS_INTENT : w.PENALTY_BONUS;
  const double dm = facts.penalty_intent ? w.DEFINITION_MALUS_INTENT : w.DEFINITION_MALUS;
  for (RankCandidate& cand : candidates) {
    const Chunk& c = engine.chunks[cand.chunk];
    double s = cand.score;
    if (!facts.coverage_words.empty()) {
      std::size_t hits = 0;
      for (const auto& word : facts.coverage_words) hits += engine.chunk_words[cand.chunk].contains(word) ? 1 : 0;
      s = (static_cast<double>(hits) / static_cast<double>(facts.coverage_words.size())) * w.COVERAGE_ALPHA + s;
    }
    if (cand.word_rank == 1u) s = s + w.CHAMPION_BONUS;
    if (cand.vector_rank == 1u) s = s + (w.CHAMPION_BONUS + kVectorChampionExtra);
    if (!facts.routes.empty()) {
      const std::string law = unicode_lower(c.law);
      for (const auto& [text, weight] : facts.routes) {
        if (law.find(text) != std::string::npos) {
          s = weight * w.ROUTE_ALPHA + s;
          break;
        }
      }
    }
    if (carries_penalty(c)) {
      s = s + pb;
    } else if (c.is_def) {
      s = s - dm;
    }
    const auto v = votes.find(cand.chunk);
    const std::uint64_t count = v == votes.end() ? 0 : v->second;
    const std::uint64_t counted = std::min<std::uint64_t>(count > 0 ? count - 1 : 0, kMaxExtraVotes);
    s = static_cast<double>(counted) * w.VOTES_BONUS + s;
    cand.score = s;
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const RankCandidate& a, const RankCandidate& b) { return greater_total(a.score, b.score); });
}

WordRanking rank_words(const SearchMeta& meta, const Engine& engine, std::string_view text) {
  WordRanking r;
  const QuestionTexts q = question_texts(meta, engine, text);
  const std::vector<std::string> scoring_words = index_words(meta, q.scoring);
  r.word_groups = collect_groups(engine.unit_chunk, word_list(engine, scoring_words), r.votes, meta.meta.w.VOTE_WINDOW);

  for (auto& word : index_words(meta, strip_noise_words(meta, text))) r.facts.coverage_words.insert(std::move(word));
  const StringSet route_words(scoring_words.begin(), scoring_words.end());
  r.facts.routes = law_routes(meta, route_words);
  for (const auto& word : index_words(meta, text)) {
    if (meta.meta.penalty_intent.contains(word)) {
      r.facts.penalty_intent = true;
      break;
    }
  }
  return r;
}

std::vector<std::uint64_t> finish_ranking(const SearchMeta& meta, const Engine& engine, WordRanking words,
                                          const std::optional<std::vector<float>>& query, std::string_view text,
                                          std::uint64_t k, TaskRunner* runner) {
  // No result is longer than the number of chunks, so nothing is sized beyond it.
  k = std::min<std::uint64_t>(k, engine.unit_count());
  std::vector<ScoredUnit> vectors;
  if (query) vectors = vector_list(engine, *query, runner);
  const auto vector_groups =
      collect_groups(engine.unit_chunk, std::move(vectors), words.votes, meta.meta.w.VOTE_WINDOW);
  std::vector<RankCandidate> candidates = fuse_groups(words.word_groups, vector_groups);
  adjust_candidates(meta, engine, words.facts, words.votes, candidates);

  std::vector<std::uint64_t> ranked;
  const std::size_t take = std::min<std::size_t>(k, candidates.size());
  ranked.reserve(take);
  for (std::size_t i = 0; i < take; ++i) ranked.push_back(candidates[i].chunk);
  return pin_article(meta, engine, text, std::move(ranked), k);
}

std::vector<std::uint64_t> rank_units(const SearchMeta& meta, const Engine& engine,
                                      const std::optional<std::vector<float>>& query, std::string_view text,
                                      std::uint64_t k, TaskRunner* runner) {
  return finish_ranking(meta, engine, rank_words(meta, engine, text), query, text, k, runner);
}

}  // namespace qz::search
