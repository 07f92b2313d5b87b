/*
 * Keeps the chosen microphone's name as the whole content of one file. Saving writes the name as
 * given; reading trims it and treats a missing, unreadable or non-UTF-8 file as no choice.
 */
#include "voice/mic_choice.h"

#include "common/file_bytes.h"
#include "common/unicode_text.h"
#include "common/utf8.h"
#include "platform/file_write.h"
#include "voice/voice_log.h"

namespace qz::voice {

std::filesystem::path mic_file() { return voice_dir() / "mic"; }

std::string saved_mic_choice() {
  const auto bytes = read_file_bytes(mic_file());
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return std::string(trim_unicode_white_space(*bytes));
}

Status save_mic_choice(std::string_view name) {
  std::error_code ec;
  std::filesystem::create_directories(voice_dir(), ec);
  if (ec) return Error{os_error_text(ec.value())};
  return platform::write_whole_file(mic_file(), name);
}

}  // namespace qz::voice
