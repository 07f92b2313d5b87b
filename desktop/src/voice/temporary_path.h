#pragma once
#include <filesystem>
#include <string>

namespace qz::voice {

// folder / (name + "." + a part that no other writer of this or another process uses + suffix).
std::filesystem::path temporary_path(const std::filesystem::path& folder, const std::string& name,
                                     const std::string& suffix);

}  // namespace qz::voice
