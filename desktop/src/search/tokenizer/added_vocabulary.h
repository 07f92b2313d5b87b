#pragma once
// Added tokens: matched in the text before the model sees it, each giving its own id.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "search/tokenizer/model.h"
#include "search/tokenizer/normalized_string.h"
#include "search/tokenizer/normalizers.h"

namespace qz::search {

struct AddedToken {
  std::string content;
  bool single_word = false;
  bool lstrip = false;
  bool rstrip = false;
  bool normalized = true;
  bool special = false;
};

// A piece of the input: text still to tokenize, or an added token already found.
struct TextSplit {
  NormalizedString normalized;
  std::optional<std::uint32_t> token_id;
};

class AddedVocabulary {
 public:
  // Reads the "added_tokens" array; ids go to the model's id of the content, else after the
  // highest id so far.
  static Result<AddedVocabulary> from_json(const Json& json, const Model& model, const Normalizer* normalizer);

  std::optional<std::uint32_t> token_to_id(std::string_view content) const;

  // Cuts out tokens that match the raw text, normalizes the rest, then cuts out tokens that
  // match the normalized text. Empty pieces are dropped.
  std::vector<TextSplit> extract_and_normalize(const Normalizer* normalizer, std::string_view text) const;

 private:
  struct Pattern {
    std::string text;
    std::uint32_t id;
    AddedToken token;
  };
  class MatchSet {
   public:
    void add(Pattern p);
    void split(const NormalizedString& s, std::vector<TextSplit>& out) const;

   private:
    const Pattern* longest_at(std::string_view text, std::size_t pos) const;
    std::vector<Pattern> patterns_;
    std::array<std::vector<std::size_t>, 256> by_first_byte_;
  };

  std::vector<std::pair<AddedToken, std::uint32_t>> tokens_;
  MatchSet raw_;
  MatchSet normalized_;
};

}  // namespace qz::search
