#pragma once
// The voice working folder and the voice log: voice.log in that folder, lines of
// "<unix seconds> <text>", moved to voice.old.log once it has grown past 200000 bytes.

#include <filesystem>
#include <string>
#include <string_view>

namespace qz::voice {

// The folder "voice" under "data" in the application root; not created here.
std::filesystem::path voice_dir();

// Appends one line in one write; silent when the folder is missing or the write fails. Control
// characters in the text are written escaped, so one call is always one line.
void voice_log(std::string_view text);

// "true" or "false", as log lines write a flag.
inline const char* log_flag(bool value) { return value ? "true" : "false"; }

// The text with control characters written as \n, \r, \t or \xNN, and invalid UTF-8 replaced.
std::string escape_log_text(std::string_view text);

}  // namespace qz::voice
