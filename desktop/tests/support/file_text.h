#pragma once
// Reading back what a test or the program wrote.

#include <filesystem>
#include <string>

namespace qz::testing {

// The file's bytes; empty when it is missing or cannot be read.
std::string read_text(const std::filesystem::path& path);

}  // namespace qz::testing
