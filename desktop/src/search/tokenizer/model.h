#pragma once
// Vocabulary models of tokenizer.json ("model" member): turn one word into token ids.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// A model whose tokens are the keys of one vocabulary.
class VocabModel : public Model {
 public:
  std::optional<std::uint32_t> token_to_id(std::string_view token) const override;
  std::size_t vocab_size() const override { return vocab_.size(); }

 protected:
  explicit VocabModel(Vocab vocab) : vocab_(std::move(vocab)) {}
  const Vocab vocab_;
};

Result<ModelPtr> model_from_json(const Json& json);

// Model builders, one per file.
Result<ModelPtr> wordpiece_from_json(const Json& json);
Result<ModelPtr> wordlevel_from_json(const Json& json);
Result<ModelPtr> bpe_from_json(const Json& json);
Result<ModelPtr> unigram_from_json(const Json& json);

// Reads the `vocab` member of a model object, a {"token": id, ...} object.
Result<Vocab> vocab_from_json(const Json& model, std::string_view where);

// Appends the ids of the byte tokens "<0xHH>" of every byte of the piece; false, with nothing
// appended, when one of them is not in the vocabulary.
bool append_byte_tokens(const Vocab& vocab, std::string_view piece, std::vector<std::uint32_t>& ids);

}  // namespace qz::search
