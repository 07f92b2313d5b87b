#pragma once
// The background check of the voice packages: installs the chosen engine's package and the CPU
// engine's (the fall-back of recognition), three attempts a minute apart. Engines the build
// leaves out are never checked.

#include <functional>
#include <stop_token>

namespace qz::voice {

class VoiceInput;

// Starts voice_package_thread on a voice thread unless one runs or the build has neither the
// chosen engine nor the CPU one; returns at once.
void spawn_package_check(VoiceInput& voice, std::function<bool()> chosen_engine_is_cuda);

// Thread body; emits ready when it installed something, error statuses when attempts fail. A stop
// ends it, inside a download too, with no further status.
void voice_package_thread(VoiceInput& voice, const std::stop_token& stop,
                          const std::function<bool()>& chosen_engine_is_cuda);

}  // namespace qz::voice
