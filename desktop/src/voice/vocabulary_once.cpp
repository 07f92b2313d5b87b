/*
 * Fills the vocabulary in the voice state through std::call_once; the pointer returned is good
 * only while `voice` lives.
 */
#include "voice/vocabulary_once.h"

#include <mutex>
#include <optional>

#include "voice/voice_input.h"

namespace qz::voice {

const VoiceVocabulary* init_voice_vocabulary(VoiceInput& voice, const std::filesystem::path* law_data_dir) {
  VocabularyOnce& cell = voice.state().vocabulary;
  // If the load throws, the next call tries again.
  std::call_once(cell.once, [&] {
    if (law_data_dir) cell.vocabulary = VoiceVocabulary::load(*law_data_dir / "voice");
  });
  return cell.vocabulary ? &*cell.vocabulary : nullptr;
}

}  // namespace qz::voice
