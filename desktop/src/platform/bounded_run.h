#pragma once
// Short-lived helper programs whose output is read, each under a time limit.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qz::platform {

// Runs the program (looked up on PATH when the name has no "/"; never through a shell) with
// empty standard input and returns its standard output once it has ended; its error output is
// discarded and its exit code is not looked at. Nothing when it cannot be started or has not
// ended within `limit`: it is then killed with everything it started.
std::optional<std::string> run_for_output(const std::filesystem::path& program, const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit);

}  // namespace qz::platform
