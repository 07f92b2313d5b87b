#pragma once
// Engines for tests, built from chunks.json text written inline.

#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "search/engine.h"

namespace qz::search::testing {

// A chunk with every required key; `extra` is merged over it.
Json chunk_json(const std::string& text, const std::string& article, const Json& extra = Json::object());

// Builds the engine of these chunks with the given vectors (nothing when it does not load).
std::optional<Engine> engine_of(const SearchMeta& meta, const Json& chunks, std::uint64_t dim = 0,
                                std::vector<float> vectors = {});

}  // namespace qz::search::testing
