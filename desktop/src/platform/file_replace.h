#pragma once
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace qz::platform {

// Writes the bytes to a new file in the target's folder and renames it over the target, so a
// reader, or a writer at the same time, never meets a half-written file; when writing fails the
// old file stays as it was. A symbolic link at the target is replaced, not followed.
// `permissions` are given to the new file (before the umask).
Status replace_file(const std::filesystem::path& target, std::string_view bytes, std::filesystem::perms permissions);

}  // namespace qz::platform
