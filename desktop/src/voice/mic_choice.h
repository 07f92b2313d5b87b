#pragma once
// The chosen microphone: the file mic in the voice folder, one device name as UTF-8 text.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qz::voice {

std::filesystem::path mic_file();

// The file's text without white space at either end; empty when it is missing or unreadable.
std::string saved_mic_choice();

// Writes `name` as the whole file, making the voice folder first when it is missing. The error is
// the system's message followed by " (os error N)".
Status save_mic_choice(std::string_view name);

}  // namespace qz::voice
