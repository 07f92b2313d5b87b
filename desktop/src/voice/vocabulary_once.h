#pragma once
// The process's voice vocabulary, loaded once on first use and shared read-only afterwards.

#include <filesystem>

#include "voice/vocabulary.h"

namespace qz::voice {

class VoiceInput;

// The first call on `voice` loads the vocabulary from the folder `voice` of `law_data_dir` (there is none
// when that is null or the load fails); concurrent first calls wait for that one load. Every
// later call returns the same result and ignores its argument. Null: no vocabulary.
const VoiceVocabulary* init_voice_vocabulary(VoiceInput& voice, const std::filesystem::path* law_data_dir);

}  // namespace qz::voice
