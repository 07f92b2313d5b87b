#pragma once
// The blocking tasks behind warm-up, law search and rules search, and the hit objects.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "common/task_runner.h"

namespace qz::search {

class Engine;
struct EngineRegistry;
struct SearchMeta;

// The tasks take the engines and the search configuration (null: absent, and every search is
// empty). The searches share their work with a few jobs of the runner (none when it is null).

// Loads the server's engine, its project's rules engine and the embedding model; results are
// dropped and failures are silent.
void search_engine_load_task(EngineRegistry& engines, const SearchMeta* meta, std::string key, TaskRunner* runner);

// Both searches give the unavailable error when the engine or the embedding model cannot be
// loaded now (its files cannot be read at the moment); nothing of that is remembered.

// Hits (SearchHit objects) for the question on one game server, best first, at most k.
Result<std::vector<Json>> law_search_task(EngineRegistry& engines, const SearchMeta* meta, std::string server,
                                          std::string question, std::uint64_t k, TaskRunner* runner);

// The `item` of at most 6 matching rules of the server's project (or the default rules engine).
Result<std::vector<Json>> rules_search_task(EngineRegistry& engines, const SearchMeta* meta, std::string question,
                                            std::optional<std::string> server, TaskRunner* runner);

// The SearchHit of the ranked chunk, or nothing when it is skipped (topic or concept source,
// empty article, index outside the chunk list).
std::optional<Json> build_search_hit(const Engine& engine, std::uint64_t chunk_index);

// Rules key of a chunk id: the text before the first "_", "|", the text after the first "#".
std::string rules_key_of(std::string_view chunk_id);

}  // namespace qz::search
