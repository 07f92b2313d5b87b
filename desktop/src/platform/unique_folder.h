#pragma once
// New folders of a name no one else uses, one backend per platform.

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace qz::platform {

// Creates `parent` / (`prefix` followed by characters of the system's choice), open to the
// user only; its path, or the system's message followed by " (os error N)".
Result<std::filesystem::path> make_unique_folder(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace qz::platform
