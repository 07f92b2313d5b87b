#pragma once
// The user's known folders and the file manager.

#include <filesystem>
#include <optional>

namespace qz::platform {

// The Downloads folder as the desktop names it (XDG user dirs on Linux); nothing when none is
// named and the usual one does not exist.
std::optional<std::filesystem::path> downloads_folder();

// Shows the file selected in the file manager, else opens its folder; failures are quiet.
void reveal_in_file_manager(const std::filesystem::path& file);

}  // namespace qz::platform
