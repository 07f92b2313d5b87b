#pragma once
// Vocabulary models of tokenizer.json ("model" member): turn one word into token ids.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"

namespace qz::search {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using Vocab = std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>>;

class Model {
 public:
  virtual ~Model() = default;
  // Appends the ids of one non-empty word.
  virtual Status tokenize(std::string_view word, std::vector<std::uint32_t>& ids) const = 0;
  virtual std::optional<std::uint32_t> token_to_id(std::string_view token) const = 0;
  virtual std::size_t vocab_size() const = 0;
};

using ModelPtr = std::shared_ptr<const Model>;

Result<ModelPtr> model_from_json(const Json& json);

// Model builders, one per file.
Result<ModelPtr> wordpiece_from_json(const Json& json);
Result<ModelPtr> wordlevel_from_json(const Json& json);
Result<ModelPtr> bpe_from_json(const Json& json);
Result<ModelPtr> unigram_from_json(const Json& json);

// Reads a {"token": id, ...} object.
Result<Vocab> vocab_from_json(const Json& json, std::string_view where);

}  // namespace qz::search
