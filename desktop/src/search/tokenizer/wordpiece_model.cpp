// Greedy longest-match-first word pieces with a continuation prefix.

#include "search/tokenizer/json_fields.h"
#include "search/tokenizer/model.h"
#include "search/tokenizer/unicode_chars.h"

namespace qz::search {
namespace {

// Splits a word from the left, taking the longest vocabulary entry at each position: with "play"
// and "##ing", "playing" gives two ids. A word is covered completely or becomes one unknown token.
class WordPieceModel final : public VocabModel {
 public:
  WordPieceModel(Vocab vocab, std::string unk, std::string prefix, std::size_t max_chars)
      : VocabModel(std::move(vocab)), unk_(std::move(unk)), prefix_(std::move(prefix)), max_chars_(max_chars) {}

  Status tokenize(std::string_view word, std::vector<std::uint32_t>& ids) const override {
    // The limit is in characters, not bytes, and is inclusive: at 100, a word of 101 characters is
    // unknown without any search.
    if (count_chars(word) > max_chars_) return push_unk(ids);
    // `ids` may already hold the ids of earlier words, so a failed word must be cut back to this
    // size, not cleared.
    const std::size_t first = ids.size();
    std::string candidate;
    std::size_t start = 0;
    while (start < word.size()) {
      std::size_t end = word.size();
      std::optional<std::uint32_t> found;
      while (start < end) {
        candidate.clear();
        if (start > 0) candidate += prefix_;
        candidate.append(word.substr(start, end - start));
        if (auto it = vocab_.find(candidate); it != vocab_.end()) {
          found = it->second;
          break;
        }
        // Shortens by a whole character: for "aé" (61 C3 A9), `end` goes from 3 past the
        // continuation byte to 1, never splitting "é".
        do {
          --end;
        } while (end > start && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80);
      }
      // One uncovered position discards the pieces already found for this word.
      if (!found) {
        ids.resize(first);
        return push_unk(ids);
      }
      ids.push_back(*found);
      // A match has end > start, so each round consumes at least one character.
      start = end;
    }
    return ok_status();
  }

 private:
  Status push_unk(std::vector<std::uint32_t>& ids) const {
    auto it = vocab_.find(unk_);
    // As the token is needed only here, its absence shows up when a word fails, not at load.
    if (it == vocab_.end()) return Error{"WordPiece error: Missing " + unk_ + " token from the vocabulary"};
    ids.push_back(it->second);
    return ok_status();
  }

  std::string unk_;
  std::string prefix_;
  std::size_t max_chars_;
};

}  // namespace

Result<ModelPtr> wordpiece_from_json(const Json& json) {
  namespace jf = json_fields;
  constexpr std::string_view where = "WordPiece model";
  auto vocab = vocab_from_json(json, where);
  if (!vocab) return vocab.error();
  auto unk = jf::get_string(json, where, "unk_token", std::string("[UNK]"));
  auto prefix = jf::get_string(json, where, "continuing_subword_prefix", std::string("##"));
  auto max_chars = jf::get_uint(json, where, "max_input_chars_per_word", 100);
  if (!unk) return unk.error();
  if (!prefix) return prefix.error();
  if (!max_chars) return max_chars.error();
  return ModelPtr(std::make_shared<WordPieceModel>(std::move(*vocab), std::move(*unk), std::move(*prefix),
                                                   static_cast<std::size_t>(*max_chars)));
}

}  // namespace qz::search
