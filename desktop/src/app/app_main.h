#pragma once
#include <functional>
#include <string>
#include <vector>

#include "state/settings.h"
#include "voice/voice_input.h"
#include "voice/voice_settings.h"

namespace qz {

// The process entry: tool mode, headless mode or the windowed application, from the command
// line (program path first) and the settings. Returns the exit status.
int app_main(const std::vector<std::string>& args, const Settings& settings);

// The same with voice input built from `voice_settings` (the engine choice still comes from
// `settings`); `voice_built`, when set, is run on it before anything else uses it.
int app_main(const std::vector<std::string>& args, const Settings& settings, voice::VoiceSettings voice_settings,
             const std::function<void(voice::VoiceInput&)>& voice_built = {});

}  // namespace qz
