/*
 * Splits input text into added tokens, which carry fixed ids, and the stretches between them,
 * which are left for the model. Loading assigns the ids and sorts tokens into two match sets, one
 * compared with raw text and one with normalized text. Extraction runs the raw set first,
 * normalizes what is left, then runs the second set over it. Both sets scan from left to right and
 * prefer the longest token at a position.
 */
#include "search/tokenizer/added_vocabulary.h"

#include <algorithm>

#include "search/tokenizer/json_fields.h"
#include "search/tokenizer/unicode_chars.h"

namespace qz::search {
namespace {

namespace jf = json_fields;

bool last_is_word_char(std::string_view text) {
  if (text.empty()) return false;
  // Steps back over UTF-8 continuation bytes to the lead byte of the last character, since
  // decoding must start there.
  std::size_t pos = text.size() - 1;
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  std::size_t len = 0;
  const char32_t c = decode_utf8_at(text, pos, len);
  return is_unicode_alphanumeric(c) || c == '_';
}

bool first_is_word_char(std::string_view text) {
  if (text.empty()) return false;
  std::size_t len = 0;
  const char32_t c = decode_utf8_at(text, 0, len);
  return is_unicode_alphanumeric(c) || c == '_';
}

// Start of the whitespace run that ends the text.
std::size_t trailing_space_start(std::string_view text) {
  // A start equal to the text size means that no run is open. A non-space resets it and the first
  // space after that sets it, so "a b  " gives 3.
  std::size_t start = text.size();
  std::size_t pos = 0;
  for_each_char(text, [&](std::size_t p, char32_t c, std::size_t len) {
    if (!is_unicode_white_space(c)) start = text.size(), pos = p + len;
    else if (start == text.size()) start = p;
  });
  (void)pos;
  return start;
}

// Length of the whitespace run that starts the text.
std::size_t leading_space_length(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    const char32_t c = decode_utf8_at(text, pos, len);
    if (!is_unicode_white_space(c)) break;
    pos += len;
  }
  return pos;
}

}  // namespace

void AddedVocabulary::MatchSet::add(Pattern p) {
  // An empty pattern has no first byte to be filed under. Content can become empty through
  // normalization.
  if (p.text.empty()) return;
  // The index is taken before the push below, so it is the position the pattern is about to get.
  by_first_byte_[static_cast<unsigned char>(p.text[0])].push_back(patterns_.size());
  patterns_.push_back(std::move(p));
}

// Needs pos inside the text, because the byte there picks the candidate list.
const AddedVocabulary::Pattern* AddedVocabulary::MatchSet::longest_at(std::string_view text, std::size_t pos) const {
  const Pattern* best = nullptr;
  for (std::size_t index : by_first_byte_[static_cast<unsigned char>(text[pos])]) {
    const Pattern& p = patterns_[index];
    // The strict comparison keeps the earlier pattern when two have the same text; from_json adds
    // special tokens first, so they win such ties.
    if (text.compare(pos, p.text.size(), p.text) == 0 && text.size() - pos >= p.text.size() &&
        (best == nullptr || p.text.size() > best->text.size())) {
      best = &p;
    }
  }
  return best;
}

void AddedVocabulary::MatchSet::split(const NormalizedString& s, std::vector<TextSplit>& out) const {
  const std::string_view text(s.text);
  auto push_text = [&](std::size_t b, std::size_t e) {
    if (e > b) out.push_back({s.slice(b, e), std::nullopt});
  };
  if (patterns_.empty()) {
    if (!s.empty()) out.push_back({s, std::nullopt});
    return;
  }
  std::size_t done = 0;  // end of the last piece taken
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Pattern* p = longest_at(text, pos);
    if (p == nullptr) {
      ++pos;
      continue;
    }
    std::size_t start = pos;
    std::size_t stop = pos + p->text.size();
    // The scan moves past the match before the word test, so a rejected match is skipped whole.
    // Its text stays in the pending piece, because done has not moved.
    pos = stop;
    if (p->token.single_word) {
      const bool start_space = start == 0 || !last_is_word_char(text.substr(0, start));
      const bool stop_space = stop == text.size() || !first_is_word_char(text.substr(stop));
      if (!start_space || !stop_space) continue;
    }
    // Stripping to the left stops at done, so spaces already taken by the previous token are not
    // taken twice. With both strips on, "a <m> b" splits into "a", " <m> " and "b".
    if (p->token.lstrip) start = std::max(trailing_space_start(text.substr(0, start)), done);
    if (p->token.rstrip) stop += leading_space_length(text.substr(stop));
    push_text(done, start);
    out.push_back({s.slice(start, stop), p->id});
    done = stop;
    pos = std::max(pos, stop);
  }
  push_text(done, text.size());
}

Result<AddedVocabulary> AddedVocabulary::from_json(const Json& json, const Model& model, const Normalizer* normalizer) {
  AddedVocabulary vocab;
  if (json.is_null()) return vocab;
  if (!json.is_array()) return Error{"member `added_tokens` must be an array"};
  constexpr std::string_view where = "added token";
  std::optional<std::uint32_t> max_id;
  for (const auto& entry : json) {
    if (!entry.is_object()) return Error{"added tokens must be objects"};
    AddedToken token;
    auto content = jf::get_string(entry, where, "content");
    if (!content) return content.error();
    token.content = std::move(*content);
    auto single_word = jf::get_bool(entry, where, "single_word", false);
    auto lstrip = jf::get_bool(entry, where, "lstrip", false);
    auto rstrip = jf::get_bool(entry, where, "rstrip", false);
    auto special = jf::get_bool(entry, where, "special", false);
    if (!single_word) return single_word.error();
    if (!lstrip) return lstrip.error();
    if (!rstrip) return rstrip.error();
    if (!special) return special.error();
    // Unless stated, a token is matched in normalized text exactly when it is not special.
    auto normalized = jf::get_bool(entry, where, "normalized", !*special);
    if (!normalized) return normalized.error();
    token.single_word = *single_word;
    token.lstrip = *lstrip;
    token.rstrip = *rstrip;
    token.special = *special;
    token.normalized = *normalized;
    // The first entry for a content wins; later duplicates are dropped without an error.
    if (token.content.empty() || vocab.token_to_id(token.content)) continue;
    std::uint32_t id = 0;
    if (auto model_id = model.token_to_id(token.content)) {
      id = *model_id;
    } else {
      const auto size = static_cast<std::uint32_t>(model.vocab_size());
      // New ids start at the model's size and go on from the highest id given. With size 100, a
      // token the model knows as 7 keeps 7, and the next two unknown ones get 100 and 101.
      id = max_id ? ((*max_id >= size || size == 0) ? *max_id + 1 : size) : size;
    }
    max_id = max_id ? std::max(*max_id, id) : id;
    vocab.tokens_.emplace_back(token, id);
  }
  // Special tokens first, then the others, as the matching order.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [token, id] : vocab.tokens_) {
      if (token.special != (pass == 0)) continue;
      if (!token.normalized) {
        vocab.raw_.add({token.content, id, token});
        continue;
      }
      NormalizedString content = NormalizedString::from_input(token.content, 0);
      // The content goes through the same normalizer as the input, otherwise it could not match
      // normalized text.
      if (normalizer != nullptr) normalizer->normalize(content);
      vocab.normalized_.add({content.text, id, token});
    }
  }
  return vocab;
}

std::optional<std::uint32_t> AddedVocabulary::token_to_id(std::string_view content) const {
  for (const auto& [token, id] : tokens_) {
    if (token.content == content) return id;
  }
  return std::nullopt;
}

std::vector<TextSplit> AddedVocabulary::extract_and_normalize(const Normalizer* normalizer, std::string_view text) const {
  std::vector<TextSplit> first;
  raw_.split(NormalizedString::from_input(text, 0), first);
  std::vector<TextSplit> out;
  out.reserve(first.size());
  for (auto& piece : first) {
    // A token found in the raw text passes through as it is, neither normalized nor searched
    // again.
    if (piece.token_id) {
      out.push_back(std::move(piece));
      continue;
    }
    if (normalizer != nullptr) normalizer->normalize(piece.normalized);
    normalized_.split(piece.normalized, out);
  }
  return out;
}

}  // namespace qz::search
