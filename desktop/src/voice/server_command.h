#pragma once
// The speech server's command line.

#include <cstdint>
#include <string>
#include <vector>

#include "voice/voice_package.h"

namespace qz::voice {

// Threads for a server on a machine with that many logical processors (0: not known, taken as
// 4): the CUDA engine 1 below 3 processors, else the smaller of n - 2 and 8; the CPU engine n / 2
// within 2..4.
unsigned whisper_thread_count(bool gpu, unsigned logical_processors);

// The arguments after the program, in the order the server is started with.
std::vector<std::string> whisper_server_args(const VoicePackagePaths& package, std::uint16_t port, unsigned threads);

}  // namespace qz::voice
