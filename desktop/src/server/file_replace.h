#pragma once
#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "common/result.h"

namespace qz::server {

// Writes the bytes to a new file in the target's folder and renames it over the target, so a
// reader, or a writer at the same time, never meets a half-written file. `mode` is given to the
// new file (before the umask).
Status replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

}  // namespace qz::server
