#include "voice/vocabulary_once.h"

#include <mutex>
#include <optional>

namespace qz::voice {

const VoiceVocabulary* init_voice_vocabulary(const std::filesystem::path* law_data_dir) {
  static std::once_flag once;
  static std::optional<VoiceVocabulary> vocabulary;
  std::call_once(once, [&] {
    if (law_data_dir) vocabulary = VoiceVocabulary::load(*law_data_dir / "voice");
  });
  return vocabulary ? &*vocabulary : nullptr;
}

}  // namespace qz::voice
