#pragma once
// The engine loader as it was before the parallel one: chunks.json through the strict JSON layer
// (nlohmann's parser), the word index with the regular expression and lemma lookups for every
// word, and everything on one thread. Tests and the fuzzer compare the program's loader with it.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "search/engine.h"

namespace qz::search::reference {

Result<EngineJson> parse_engine_json(std::string_view text);

Result<std::vector<float>> read_vector_file(const std::filesystem::path& path);

CoarseVectors make_coarse_vectors(const std::vector<float>& vectors, std::size_t dim);

std::optional<Engine> build_engine(const SearchMeta& meta, EngineJson records, std::vector<float> vectors);

Result<Engine> load_engine(const SearchMeta& meta, const std::filesystem::path& dir);

// Whether two readings of chunks.json hold the same records.
bool same_records(const EngineJson& a, const EngineJson& b);

}  // namespace qz::search::reference
