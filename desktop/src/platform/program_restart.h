#pragma once
// Running a program in place of this one, one backend per platform.

#include <filesystem>
#include <string>
#include <vector>

namespace qz::platform {

// Replaces the running program by `program` started with `args` (its own path first, as the
// program sees it); returns only when that could not be done.
void run_in_place_of_this_program(const std::filesystem::path& program, std::vector<std::string> args);

}  // namespace qz::platform
