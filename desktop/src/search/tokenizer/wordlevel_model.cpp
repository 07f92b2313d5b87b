// Whole words looked up in the vocabulary, the unknown token otherwise.

#include "search/tokenizer/json_fields.h"
#include "search/tokenizer/model.h"

namespace qz::search {
namespace {

// Gives exactly one id per word, without splitting it, or an error that leaves `ids` unchanged.
class WordLevelModel final : public VocabModel {
 public:
  WordLevelModel(Vocab vocab, std::string unk) : VocabModel(std::move(vocab)), unk_(std::move(unk)) {}

  Status tokenize(std::string_view word, std::vector<std::uint32_t>& ids) const override {
    auto it = vocab_.find(word);
    // The unknown token is looked up at each miss, so a vocabulary without it still loads and
    // serves known words; the error comes with the first word it lacks.
    if (it == vocab_.end()) it = vocab_.find(unk_);
    if (it == vocab_.end()) return Error{"WordLevel error: Missing " + unk_ + " token from the vocabulary"};
    ids.push_back(it->second);
    return ok_status();
  }

 private:
  std::string unk_;
};

}  // namespace

Result<ModelPtr> wordlevel_from_json(const Json& json) {
  constexpr std::string_view where = "WordLevel model";
  auto vocab = vocab_from_json(json, where);
  if (!vocab) return vocab.error();
  // Only the text is read here; its presence in the vocabulary is not checked.
  auto unk = json_fields::get_string(json, where, "unk_token", std::string("<unk>"));
  if (!unk) return unk.error();
  return ModelPtr(std::make_shared<WordLevelModel>(std::move(*vocab), std::move(*unk)));
}

}  // namespace qz::search
