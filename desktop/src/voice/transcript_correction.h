#pragma once
// Correction of a recognised text: the token filter, the stock-phrase check and the
// word-by-word correction against the voice vocabulary.

#include <functional>
#include <string>
#include <string_view>

#include "voice/vocabulary.h"

namespace qz::voice {

// The lemma of a word as the search configuration's lemma table gives it.
using LemmaOf = std::function<std::string(std::string_view)>;

// The corrected text; with no vocabulary only the token filter applies. Empty when the text
// holds one of the vocabulary's stock phrases.
std::string correct_transcript(std::string_view text, const VoiceVocabulary* vocabulary, const LemmaOf& lemma_of);

}  // namespace qz::voice
