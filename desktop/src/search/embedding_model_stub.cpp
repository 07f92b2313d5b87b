// Until the tokenizer is available the model never loads: searches rank by words alone.
#include "search/embedding_model.h"

namespace qz::search {

class EmbeddingModel {};

std::shared_ptr<EmbeddingModel> get_embedding_model(EngineRegistry&) { return nullptr; }

std::optional<std::vector<float>> embed_query(EngineRegistry&, std::string_view) { return std::nullopt; }

}  // namespace qz::search
