#pragma once
#include <filesystem>
#include <optional>

namespace qz::platform {

// The folder set by set_app_root_dir (an empty one included), else the directory of the running
// executable, else the empty path. Any thread.
std::filesystem::path app_root_dir();

// Sets the application root for the rest of the process (QZ_APP_ROOT at start; tests set their
// own); nothing goes back to the executable's folder. Any thread.
void set_app_root_dir(std::optional<std::filesystem::path> root);

}  // namespace qz::platform
