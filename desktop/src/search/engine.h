#pragma once
// One engine: its records, units, word index, vectors and article maps. Immutable once built.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "common/task_runner.h"
#include "search/coarse_vectors.h"
#include "search/search_meta.h"
#include "search/unit_scores.h"

namespace qz::search {

struct Chunk {
  std::string text;
  std::vector<std::string> phrases;  // emptied once indexed
  std::string article;
  std::string uid;
  std::string chunk_id;
  std::string source;
  std::string law;
  std::string title;
  std::int64_t stars = 0;
  bool is_def = false;
  std::optional<std::string> term;
  std::optional<std::string> kind;
  std::optional<std::int64_t> fine_min;
  std::optional<std::int64_t> fine_max;
  std::optional<std::string> currency;
  std::optional<std::string> jurisdiction;
};

struct RuleItem {
  Json item;
  std::optional<std::vector<std::string>> servers;
};

struct EngineJson {
  std::uint64_t dim = 0;
  std::vector<Chunk> chunks;
  std::optional<std::unordered_map<std::string, RuleItem>> rules;
};

struct Posting {
  std::uint32_t unit;
  std::uint32_t tf;
};

class Engine {
 public:
  std::vector<Chunk> chunks;
  std::vector<std::uint64_t> unit_chunk;
  std::vector<std::uint32_t> unit_len;
  std::vector<StringSet> chunk_words;
  StringSet text_words;
  std::vector<float> vectors;
  std::uint64_t dim = 0;
  CoarseVectors coarse;  // bounds of the vector scores, so that only the best few are computed
  std::unordered_map<std::string, std::vector<Posting>> postings;
  std::unordered_map<std::string, double> idf;
  double avgdl = 0;
  std::unordered_map<std::string, std::vector<std::uint64_t>> article_chunks;
  std::unordered_map<std::string, std::uint64_t> dossier_chunk;
  std::optional<std::unordered_map<std::string, RuleItem>> rules;
  // Not part of the engine's data: the word-score sums its questions reuse.
  std::shared_ptr<UnitSumsPool> unit_sums = std::make_shared<UnitSumsPool>();

  std::size_t unit_count() const { return unit_chunk.size(); }
};

// The article key: `article` up to its first ASCII space.
std::string_view article_key(std::string_view article);

// Reads the text of chunks.json.
Result<EngineJson> parse_engine_json(std::string_view text);

// The whole floats of vectors.f32 (trailing bytes ignored); the error as file_access_error gives
// it, naming the file.
Result<std::vector<float>> read_vector_file(const std::filesystem::path& path);

// Builds the engine from parsed records and their vectors, sharing the word index and the 8-bit
// copy with a few jobs of the runner (none when it is null). A float count that does not match
// dim × units writes the mismatch line to standard error and gives nothing.
std::optional<Engine> build_engine(const SearchMeta& meta, EngineJson records, std::vector<float> vectors,
                                   TaskRunner* runner = nullptr);

// Reads chunks.json and vectors.f32 of the engine directory, the two at once, and builds the
// engine, with the runner's jobs as build_engine. The unavailable error when a file is there but
// cannot be read now (out of descriptors or memory, an I/O error, no access): the caller must
// not take that for a missing engine.
Result<Engine> load_engine(const SearchMeta& meta, const std::filesystem::path& dir, TaskRunner* runner = nullptr);

}  // namespace qz::search
