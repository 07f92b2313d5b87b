#pragma once
// Word routines shared by the index and the question: lemmas, index words, cleanings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/search_meta.h"

namespace qz::search {

// The lemma of the lower-cased word, or the lower-cased word when the table lacks it.
std::string lemma_of(const SearchMeta& meta, std::string_view word);

// The same with the configuration given by the caller; the lower-cased word when it is absent
// (null).
std::string lemma_of(const SearchMeta* meta, std::string_view word);

// lemma_of of the token with . , ! ? « » " ( ) trimmed from both ends.
std::string known_word_lookup(const SearchMeta& meta, std::string_view token);

// Lemmas of the word matches of the text, stop words dropped, repeats kept, in text order.
std::vector<std::string> index_words(const SearchMeta& meta, std::string_view text);

// The lemma that index_words keeps for one word match: lemma_of, or nothing for a stop word.
std::optional<std::string> index_lemma(const SearchMeta& meta, std::string_view word);

// Runs of two to six Latin letters replaced by their `latin` value (looked up lower-cased).
std::string replace_latin_words(const SearchMeta& meta, std::string_view text);

// The question without its noise words (after Latin replacement), joined by single blanks;
// the text unchanged when nothing is left.
std::string strip_noise_words(const SearchMeta& meta, std::string_view text);

// The text without its filler words, joined by single blanks; unchanged when nothing is left.
std::string strip_filler_words(const SearchMeta& meta, std::string_view text);

}  // namespace qz::search
