#include "voice/transcript_correction.h"

#include <algorithm>

#include "common/unicode_text.h"
#include "voice/phonetic_key.h"
#include "voice/russian_words.h"
#include "voice/unicode_chars.h"
#include "voice/word_tokens.h"

namespace qz::voice {
namespace {

// Parts of a hyphenated word this long are words of their own, and the word stays.
constexpr std::size_t kHyphenPartKept = 4;
// Shortest key part of a word heard as one but standing for two.
constexpr std::size_t kSplitPartMin = 4;

// Lower case with ё as е, for a word of Russian letters and hyphens.
char32_t fold_russian(char32_t c) {
  if (c >= U'А' && c <= U'Я') c += U'а' - U'А';
  if (c == U'Ё' || c == U'ё') return U'е';
  return c;
}

bool has_long_part(std::u32string_view word) {
  std::size_t run = 0;
  for (const char32_t c : word) {
    run = c == U'-' ? 0 : run + 1;
    if (run >= kHyphenPartKept) return true;
  }
  return false;
}

// Two vocabulary words whose keys make up `key`, split at the first position that works. Only
// positions where both parts are no longer than the longest key are looked at, so a word of any
// length costs no more than one of twice that length.
std::optional<std::string> split_candidate(std::u32string_view key, const VoiceVocabulary& vocabulary) {
  const std::size_t longest = vocabulary.longest_key();
  const std::size_t from = std::max(kSplitPartMin, key.size() > longest ? key.size() - longest : 0);
  const std::size_t to = std::min(longest, key.size() - std::min(key.size(), kSplitPartMin));
  for (std::size_t i = from; i <= to; ++i) {
    const std::string* first = vocabulary.word_of_key(key.substr(0, i));
    if (!first) continue;
    if (const std::string* second = vocabulary.word_of_key(key.substr(i))) return *first + ' ' + *second;
  }
  return std::nullopt;
}

// The replacement of one Russian word as found in the text (the word itself when it stays).
std::string correct_word(std::string_view word, const VoiceVocabulary& vocabulary, const LemmaOf& lemma_of) {
  std::u32string lowered = to_code_points(word);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), fold_russian);
  std::u32string joined = lowered;
  std::erase(joined, U'-');
  const bool hyphenated = joined.size() != lowered.size();
  const std::string joined_text = to_utf8(joined);

  if (vocabulary.has_count(joined_text)) return hyphenated ? joined_text : std::string(word);
  if (joined.size() < vocabulary.min_len()) return std::string(word);
  if (vocabulary.is_known(to_utf8(lowered))) return std::string(word);
  if (hyphenated && has_long_part(lowered)) return std::string(word);

  const std::u32string key = phonetic_key(joined);
  std::optional<std::string> candidate;
  if (const std::string* same_key = vocabulary.word_of_key(key)) {
    candidate = *same_key;
  } else if (auto split = split_candidate(key, vocabulary)) {
    candidate = std::move(split);
  } else if (const std::string* near = vocabulary.fuzzy_match(key)) {
    candidate = *near;
  }
  if (!candidate) return std::string(word);
  if (candidate->find(' ') != std::string::npos) return *candidate;
  // Another form of the candidate itself keeps the form heard.
  if (lemma_of(*candidate) == lemma_of(joined_text)) return std::string(word);
  return *candidate;
}

}  // namespace

std::string correct_transcript(std::string_view text, const VoiceVocabulary* vocabulary, const LemmaOf& lemma_of) {
  std::string filtered = filter_word_tokens(text);
  if (!vocabulary) return filtered;
  const std::string lowered = unicode_lower(filtered);
  for (const std::string& phrase : vocabulary->hallucinations()) {
    if (lowered.find(phrase) != std::string::npos) return {};
  }
  std::string out;
  out.reserve(filtered.size());
  std::size_t pos = 0;
  while (const auto span = next_russian_word(filtered, pos)) {
    out.append(filtered, pos, span->begin - pos);
    out += correct_word(std::string_view(filtered).substr(span->begin, span->end - span->begin), *vocabulary, lemma_of);
    pos = span->end;
  }
  out.append(filtered, pos);
  return out;
}

}  // namespace qz::voice
