/*
 * Works out the speech server's thread count and its argument list, with the server bound to the
 * loopback address.
 */
#include "voice/server_command.h"

#include <algorithm>

namespace qz::voice {

unsigned whisper_thread_count(bool gpu, unsigned logical_processors) {
  const unsigned n = logical_processors == 0 ? 4 : logical_processors;
  // Below 3 processors n - 2 would be 0 or wrap around; 6 processors give 4 threads and 16 give 8.
  if (gpu) return n < 3 ? 1 : std::min(n - 2, 8U);
  return std::min(std::max(n / 2, 2U), 4U);
}

std::vector<std::string> whisper_server_args(const VoicePackagePaths& package, std::uint16_t port, unsigned threads) {
  return {"-m", package.speech_model.string(), "--host", "127.0.0.1", "--port", std::to_string(port),
          "-l", "ru", "-t", std::to_string(threads), "-bs", "2", "--vad", "-vm", package.silence_model.string()};
}

}  // namespace qz::voice
