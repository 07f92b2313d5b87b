#pragma once
// The chosen microphone: the file mic in the voice folder, one device name as UTF-8 text.

#include <filesystem>
#include <string>

namespace qz::voice {

std::filesystem::path mic_file();

// The file's text without white space at either end; empty when it is missing or unreadable.
std::string saved_mic_choice();

}  // namespace qz::voice
