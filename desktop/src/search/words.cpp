/*
 * Reduces words to lemmas through the tables in SearchMeta and builds the index words and the text
 * cleanings on that one lookup. Stop, noise and filler words are all tested by lemma, so an
 * inflected form is dropped with its base form. The cleanings trim punctuation only for the test:
 * a token that stays keeps its spelling and marks.
 */
#include "search/words.h"

#include "common/unicode_text.h"
#include "search/whitespace_tokens.h"

namespace qz::search {
namespace {

bool is_trim_char_at(std::string_view s, std::size_t pos, std::size_t& length) {
  static constexpr std::string_view kTwoByte[] = {"«", "»"};
  const char c = s[pos];
  if (c == '.' || c == ',' || c == '!' || c == '?' || c == '"' || c == '(' || c == ')') {
    length = 1;
    return true;
  }
  for (std::string_view g : kTwoByte) {
    // Near the end substr gives fewer bytes, so the comparison fails instead of reading past the
    // token; pos itself must lie inside s.
    if (s.substr(pos, g.size()) == g) {
      length = g.size();
      return true;
    }
  }
  return false;
}

bool ends_with_trim_char(std::string_view s, std::size_t& length) {
  if (s.empty()) return false;
  const char c = s.back();
  if (c == '.' || c == ',' || c == '!' || c == '?' || c == '"' || c == '(' || c == ')') {
    length = 1;
    return true;
  }
  for (std::string_view g : {std::string_view("«"), std::string_view("»")}) {
    if (s.size() >= g.size() && s.substr(s.size() - g.size()) == g) {
      length = g.size();
      return true;
    }
  }
  return false;
}

std::string keep_tokens(const SearchMeta& meta, std::string_view text, const StringSet& drop) {
  const auto tokens = whitespace_tokens(text);
  std::vector<std::string_view> kept;
  kept.reserve(tokens.size());
  for (std::string_view token : tokens) {
    if (!drop.contains(known_word_lookup(meta, token))) kept.push_back(token);
  }
  if (kept.empty()) return std::string(text);
  return join_blank(kept);
}

}  // namespace

std::string lemma_of(const SearchMeta& meta, std::string_view word) {
  std::string lower = unicode_lower(word);
  // The index gives a position in lemma_list, so the two tables must come from the same build of
  // the metadata.
  if (const auto number = meta.lemma_index.find(lower)) return meta.lemma_list[*number];
  return lower;
}

std::string lemma_of(const SearchMeta* meta, std::string_view word) {
  if (meta == nullptr) return unicode_lower(word);
  return lemma_of(*meta, word);
}

std::string known_word_lookup(const SearchMeta& meta, std::string_view token) {
  std::size_t length = 0;
  while (!token.empty() && is_trim_char_at(token, 0, length)) token.remove_prefix(length);
  while (ends_with_trim_char(token, length)) token.remove_suffix(length);
  // "(Word)," loses "(" in front, then "," and ")" behind, and "Word" is looked up; marks inside a
  // token stay.
  return lemma_of(meta, token);
}

std::optional<std::string> index_lemma(const SearchMeta& meta, std::string_view word) {
  std::string lemma = lemma_of(meta, word);
  if (meta.meta.stopwords.contains(lemma)) return std::nullopt;
  return lemma;
}

std::vector<std::string> index_words(const SearchMeta& meta, std::string_view text) {
  std::vector<std::string> words;
  for (const auto& [begin, end] : meta.word_re.find_all(text)) {
    if (auto lemma = index_lemma(meta, text.substr(begin, end - begin))) words.push_back(std::move(*lemma));
  }
  return words;
}

std::string replace_latin_words(const SearchMeta& meta, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // End of the last match handled. Matches must come in ascending order without overlap, or the
  // unsigned begin - copied would wrap around.
  std::size_t copied = 0;
  for (const auto& [begin, end] : meta.latin_re.find_all(text)) {
    out.append(text.substr(copied, begin - copied));
    const std::string_view run = text.substr(begin, end - begin);
    const auto it = meta.meta.latin.find(unicode_lower(run));
    if (it != meta.meta.latin.end()) {
      out += it->second;
    } else {
      out.append(run);
    }
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string strip_noise_words(const SearchMeta& meta, std::string_view text) {
  // Must stay a named local: tokens and kept are views into it until join_blank copies them.
  const std::string replaced = replace_latin_words(meta, text);
  const auto tokens = whitespace_tokens(replaced);
  std::vector<std::string_view> kept;
  kept.reserve(tokens.size());
  for (std::string_view token : tokens) {
    if (!meta.meta.noise.contains(known_word_lookup(meta, token))) kept.push_back(token);
  }
  // Falls back to the text as given, not to replaced, so the Latin replacement is undone as well.
  if (kept.empty()) return std::string(text);
  return join_blank(kept);
}

// Unlike strip_noise_words, this looks up the tokens as written, with no Latin replacement first.
std::string strip_filler_words(const SearchMeta& meta, std::string_view text) {
  return keep_tokens(meta, text, meta.meta.filler);
}

}  // namespace qz::search
