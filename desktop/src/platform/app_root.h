#pragma once
#include <filesystem>

namespace qz::platform {

// QZ_APP_ROOT when present (an empty value gives an empty path), else the directory of the
// running executable, else the empty path. Read afresh on every call; any thread.
std::filesystem::path app_root_dir();

}  // namespace qz::platform
