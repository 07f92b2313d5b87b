/*
 * Turns the JSON description of a tokenizer model into a model object and gives the model builders
 * two shared helpers. The builder is picked by the declared type, or by telltale members when no
 * type is given, and errors come back as results for the caller to pass on. One helper reads a
 * token-to-id object with range checks, the other spells text as byte tokens.
 */
#include "search/tokenizer/model.h"

#include "search/tokenizer/json_fields.h"

namespace qz::search {

std::optional<std::uint32_t> VocabModel::token_to_id(std::string_view token) const {
  if (auto it = vocab_.find(token); it != vocab_.end()) return it->second;
  return std::nullopt;
}

Result<Vocab> vocab_from_json(const Json& model, std::string_view where) {
  // The model must already be an object here. An absent `vocab` becomes null and so fails the
  // object check below.
  const Json json = model.value("vocab", Json());
  if (!json.is_object()) return Error{std::string(where) + ": member `vocab` must be an object"};
  Vocab vocab;
  vocab.reserve(json.size());
  for (auto it = json.begin(); it != json.end(); ++it) {
    const auto& id = it.value();
    // The integer test comes first, so the reads after it see a whole number. 4294967295 passes,
    // 4294967296 and -1 are refused.
    if (!id.is_number_integer() || id.get<std::int64_t>() < 0 || id.get<std::uint64_t>() > UINT32_MAX) {
      return Error{std::string(where) + ": vocabulary id of `" + it.key() + "` must be a 32-bit unsigned integer"};
    }
    vocab[it.key()] = static_cast<std::uint32_t>(id.get<std::uint64_t>());
  }
  return vocab;
}

bool append_byte_tokens(const Vocab& vocab, std::string_view piece, std::vector<std::uint32_t>& ids) {
  static const char* hex = "0123456789ABCDEF";
  // Ids are gathered apart so that a failure halfway leaves the caller's list untouched.
  std::vector<std::uint32_t> bytes;
  // The byte must be unsigned to index the digits: 0xE2 gives 14 and 2, hence "<0xE2>".
  for (unsigned char b : piece) {
    const std::string name = std::string("<0x") + hex[b >> 4] + hex[b & 15] + ">";
    auto it = vocab.find(name);
    if (it == vocab.end()) return false;
    bytes.push_back(it->second);
  }
  ids.insert(ids.end(), bytes.begin(), bytes.end());
  return true;
}

Result<ModelPtr> model_from_json(const Json& json) {
  if (!json.is_object()) return Error{"model must be an object"};
  auto type = json_fields::get_optional_string(json, "model", "type");
  if (!type) return type.error();
  std::string t = type->value_or("");
  if (t.empty()) {
    // Files without a type: tell the model by its members.
    const auto vocab = json.find("vocab");
    // An array vocabulary decides before any other member is looked at.
    if (vocab != json.end() && vocab->is_array()) t = "Unigram";
    else if (json.contains("merges")) t = "BPE";
    else if (json.contains("continuing_subword_prefix") || json.contains("max_input_chars_per_word")) t = "WordPiece";
    else t = "WordLevel";
  }
  if (t == "WordPiece") return wordpiece_from_json(json);
  if (t == "WordLevel") return wordlevel_from_json(json);
  if (t == "BPE") return bpe_from_json(json);
  if (t == "Unigram") return unigram_from_json(json);
  return Error{"unknown model type `" + t + "`"};
}

}  // namespace qz::search
