#pragma once
// The background check of the voice packages: installs the chosen engine's package and the CPU
// engine's (the fall-back of recognition), three attempts a minute apart.

#include <functional>

namespace qz::voice {

// Starts voice_package_thread unless one runs; returns at once. The engine choice is asked when
// the thread starts.
void spawn_package_check(std::function<bool()> chosen_engine_is_cuda);

// Thread body; emits ready when it installed something, error statuses when attempts fail.
void voice_package_thread(const std::function<bool()>& chosen_engine_is_cuda);

}  // namespace qz::voice
