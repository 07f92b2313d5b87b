/*
 * Answers a question in two stages: an engine is found by key, then the question is embedded while
 * the word steps run, and both feed one ranked list of chunk indexes. Law search turns those
 * indexes into hit objects; rules search turns them into rule keys and then into the items stored
 * with the engine. A failed load comes back as an error, while an absent configuration or engine
 * gives an empty list. Warm-up asks for the same engines and model ahead of time.
 */
#include "search/search_tasks.h"

#include <algorithm>
#include <unordered_set>

#include "search/embedding_model.h"
#include "search/engine.h"
#include "search/engine_registry.h"
#include "search/ranking.h"
#include "search/search_meta.h"

namespace qz::search {
namespace {

// More chunks are ranked than rules are answered, because several chunks can collapse into one
// rule key and others are dropped by source, by a missing rule or by server.
constexpr std::uint64_t kRulesRanked = 12;
constexpr std::size_t kRulesAnswered = 6;
constexpr const char* kDefaultRulesKey = "rules_solvanne";

Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// Embeds the question and, meanwhile on a job of the runner, runs the ranking's word steps;
// then ranks.
Result<std::vector<std::uint64_t>> embed_and_rank(EngineRegistry& engines, const SearchMeta& meta,
                                                  const Engine& engine, const std::string& question, std::uint64_t k,
                                                  TaskRunner* runner) {
  QueryVector query{std::nullopt};
  WordRanking words;
  // Each part writes only its own local, so no lock is needed. Both locals are captured by
  // reference and read below, which relies on share_parts returning only after both parts are
  // done.
  share_parts(runner, 2, 1, [&](std::size_t part) {
    if (part == 0) {
      query = embed_query(engines, question, engine.dim);
    } else {
      words = rank_words(meta, engine, question);
    }
  });
  if (!query) return query.error();
  return finish_ranking(meta, engine, std::move(words), *query, question, k, runner);
}

// The engine of the key. One that has to be loaded loads while the embedding model does on a job
// of the runner, so that a first search waits for the longer of the two rather than both.
EngineLookup engine_and_model(EngineRegistry& engines, const std::string& key, const SearchMeta* meta,
                              TaskRunner* runner) {
  if (auto engine = cached_engine(engines, key)) return engine;
  // Without a configuration the search answer is empty, so the embedding model is not asked for.
  if (meta == nullptr) return get_engine(engines, key, meta, runner);
  EngineLookup lookup = EngineLookup(nullptr);
  share_parts(runner, 2, 1, [&](std::size_t job) {
    if (job == 0) {
      // Only the engine's outcome is kept. The other job's result is dropped because
      // embed_and_rank asks for the embedding later and passes on its error.
      lookup = get_engine(engines, key, meta, runner);
    } else {
      (void)get_embedding_model(engines);
    }
  });
  return lookup;
}

}  // namespace

std::optional<Json> build_search_hit(const Engine& engine, std::uint64_t chunk_index) {
  if (chunk_index >= engine.chunks.size()) return std::nullopt;
  const Chunk& c = engine.chunks[chunk_index];
  if (c.source == "_topics" || c.source == "_concepts" || c.article.empty()) return std::nullopt;
  Json hit = Json::object();
  hit["uid"] = c.uid;
  hit["article"] = c.article;
  hit["law"] = c.law;
  hit["title"] = c.title;
  hit["text"] = c.text;
  hit["stars"] = c.stars;
  // Absent optionals are written as null, so the hit has the same keys whatever the chunk holds.
  hit["term"] = optional_json(c.term);
  hit["fine_min"] = optional_json(c.fine_min);
  hit["fine_max"] = optional_json(c.fine_max);
  hit["currency"] = optional_json(c.currency);
  hit["jurisdiction"] = optional_json(c.jurisdiction);
  return hit;
}

// The two marks are searched for independently, and a missing one makes that half the whole id:
// "rules_x#4.2" gives "rules|4.2", while "abc" gives "abc|abc".
std::string rules_key_of(std::string_view chunk_id) {
  const std::size_t underscore = chunk_id.find('_');
  const std::size_t hash = chunk_id.find('#');
  const std::string_view head = underscore == std::string_view::npos ? chunk_id : chunk_id.substr(0, underscore);
  const std::string_view tail = hash == std::string_view::npos ? chunk_id : chunk_id.substr(hash + 1);
  std::string key(head);
  key += '|';
  key += tail;
  return key;
}

void search_engine_load_task(EngineRegistry& engines, const SearchMeta* meta, std::string key, TaskRunner* runner) {
  // Stays 0 when the server's engine is absent or fails to load.
  std::uint64_t width = 0;
  if (const auto lookup = get_engine(engines, key, meta, runner); lookup && *lookup) width = (*lookup)->dim;
  if (meta != nullptr) {
    const auto alias = meta->meta.projects.find(key);
    if (alias != meta->meta.projects.end()) get_engine(engines, alias->second, meta, runner);
  }
  get_embedding_model(engines, width);
}

Result<std::vector<Json>> law_search_task(EngineRegistry& engines, const SearchMeta* meta, std::string server,
                                          std::string question, std::uint64_t k, TaskRunner* runner) {
  // The lookup precedes the configuration check, so its error wins over the empty answer.
  const auto lookup = engine_and_model(engines, server, meta, runner);
  if (!lookup) return lookup.error();
  const auto& engine = *lookup;
  if (meta == nullptr || !engine) return std::vector<Json>();
  const auto ranked = embed_and_rank(engines, *meta, *engine, question, k, runner);
  if (!ranked) return ranked.error();
  std::vector<Json> hits;
  for (const auto index : *ranked) {
    // Skipped chunks are not replaced, so fewer than k hits can come back.
    if (auto hit = build_search_hit(*engine, index)) hits.push_back(std::move(*hit));
  }
  return hits;
}

Result<std::vector<Json>> rules_search_task(EngineRegistry& engines, const SearchMeta* meta, std::string question,
                                            std::optional<std::string> server, TaskRunner* runner) {
  if (meta == nullptr) return std::vector<Json>();
  std::string key = kDefaultRulesKey;
  if (server) {
    const auto it = meta->meta.projects.find(*server);
    // A server without a project keeps the default key.
    if (it != meta->meta.projects.end()) key = it->second;
  }
  const auto lookup = engine_and_model(engines, key, meta, runner);
  if (!lookup) return lookup.error();
  const auto& engine = *lookup;
  if (!engine || !engine->rules) return std::vector<Json>();
  const auto ranked = embed_and_rank(engines, *meta, *engine, question, kRulesRanked, runner);
  if (!ranked) return ranked.error();

  std::vector<std::string> keys;
  std::unordered_set<std::string> kept;
  for (const auto index : *ranked) {
    if (index >= engine->chunks.size()) continue;
    const Chunk& c = engine->chunks[index];
    if (c.article.empty() || (!c.source.empty() && c.source[0] == '_')) continue;
    std::string rule_key = rules_key_of(c.chunk_id);
    // The first, best ranked chunk of a rule fixes its place; later chunks with the same key are
    // ignored.
    if (engine->rules->contains(rule_key) && kept.insert(rule_key).second) keys.push_back(std::move(rule_key));
  }
  std::vector<Json> items;
  for (const auto& rule_key : keys) {
    // The limit counts items that passed the server filter, so a skipped rule leaves its place to
    // the next one.
    if (items.size() >= kRulesAnswered) break;
    const RuleItem& rule = engine->rules->at(rule_key);
    // A rule without a server list fits every server, and a question without a server is not
    // filtered.
    if (server && rule.servers &&
        std::find(rule.servers->begin(), rule.servers->end(), *server) == rule.servers->end()) {
      continue;
    }
    items.push_back(rule.item);
  }
  return items;
}

}  // namespace qz::search
