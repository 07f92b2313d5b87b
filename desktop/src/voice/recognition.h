#pragma once
// Recognition of one finished recording (16 kHz mono samples) into corrected text: the maker's
// web service first for a signed-in player, else the local speech servers, the CUDA one with a
// head start over the CPU one when both are installed.

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "state/settings.h"
#include "net/http_client.h"
#include "search/search_meta.h"

namespace qz::voice {

class VoiceInput;

struct RecognitionContext {
  std::shared_ptr<net::HttpClient> http;
  std::filesystem::path law_data_dir;  // its folder voice holds the vocabulary
  std::string remote_base = std::string(kDefaultSiteBase) + "/ai";  // the web service (QZ_REMOTE)
  // Whose lemmas the correction compares (null: lower case alone); held, as a recording may end
  // after the shared state is gone.
  std::shared_ptr<search::SearchConfig> search_config;
};

// The corrected text (possibly empty) or the message for the player. Blocks until done; any
// number may run at once.
Result<std::string> recognise(VoiceInput& voice, const RecognitionContext& context, std::span<const float> samples);
// The same with the samples' WAV already made (encode_wav16k of them).
Result<std::string> recognise(VoiceInput& voice, const RecognitionContext& context, std::span<const float> samples,
                              std::string wav);

// Loads what recognising a recording needs besides the recording: the voice vocabulary and the
// search configuration whose lemmas the correction compares. Loaded once, so a recording ended
// after this waits for neither.
void prepare_recognition(VoiceInput& voice, const RecognitionContext& context);

// The blocking task behind the local recognition route: recognise, then drop the samples.
Result<std::string> transcribe_task(VoiceInput& voice, const RecognitionContext& context, std::vector<float> samples);

// Whether the last cloud attempt failed; false before the first.
bool last_cloud_failed(VoiceInput& voice);

}  // namespace qz::voice
