#pragma once
// Writing whole files with the operating system's own error text, one backend per platform.

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace qz::platform {

// Creates the file or replaces all of its content with `bytes`; no folder is created. The error
// is the system's message followed by " (os error N)".
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Makes the folder's entries (a file renamed into it) last through a crash; failures are quiet.
void sync_folder(const std::filesystem::path& folder);

// Appends `bytes` to the file with one write, so that appends at the same time from other threads
// or programs never mix with them. The file, created when absent, is given `permissions` exactly
// whether it is new or not. Errors as above; a write cut short counts as failed. A symbolic link
// at the path is not followed and anything there but a regular file is not written: the error of
// the kind forbidden, and neither it nor what it leads to changes.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms permissions);

}  // namespace qz::platform
