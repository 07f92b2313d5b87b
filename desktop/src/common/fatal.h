#pragma once
#include <string_view>

namespace qz {

// Prints the message to the standard error stream and ends the process with a failure status.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace qz
