#pragma once
// The sentence-embedding model: tokenizer and ONNX Runtime session, loaded on demand into the
// registry's model slot, and the query vector made with it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "search/engine_registry.h"

namespace qz::search {

class EmbeddingModel;

// The model of the slot for vectors of `width` floats (an engine's dim; 0: any width), loaded
// from law_data_dir/model when the slot is empty or holds a model of another width; none (null)
// once a load has failed in this process (the first failure writes one line to standard error).
// Two failures give the unavailable error and are not remembered, so the next call loads the
// files again: a file that cannot be read now (out of descriptors or memory, an I/O error, no
// access), and a model refused for what it takes and gives (its declared inputs and outputs, or
// a width other than `width`), which the slot does not keep.
using ModelLookup = Result<std::shared_ptr<EmbeddingModel>>;
ModelLookup get_embedding_model(EngineRegistry& registry, std::uint64_t width = 0);

// Loads the model from its directory (tokenizer.json, tokenizer_config.json,
// model_optimized.onnx); a model whose declared inputs and outputs do not pass the check gives
// the unavailable error.
Result<std::shared_ptr<EmbeddingModel>> load_embedding_model(const std::filesystem::path& dir);

// The maximum token count from tokenizer_config.json: the smaller of model_max_length and
// max_length where each is a JSON integer in 0..2^64-1, else 512.
std::uint64_t max_length_from_config(const Json& config);

// Intra-op threads for a processor count (0 = unknown): count - 2, clamped to 1..4; 2 if unknown.
int intra_op_threads(unsigned processors);

// The unit-length mean of the model's hidden states for the text as it stands; nothing when
// the text cannot be encoded or the run fails.
std::optional<std::vector<float>> embed_text(EmbeddingModel& model, std::string_view text);

// The query vector of a question (noise words stripped first) for vectors of `width` floats, as
// get_embedding_model takes it; nothing without a model; the model's unavailable error when it
// cannot be loaded now or does not fit.
using QueryVector = Result<std::optional<std::vector<float>>>;
QueryVector embed_query(EngineRegistry& registry, std::string_view question, std::uint64_t width);

}  // namespace qz::search
