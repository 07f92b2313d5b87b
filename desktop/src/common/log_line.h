#pragma once
// Lines for standard error. Each goes out whole with one write, so the lines of threads (or of
// other processes on the same stream) that log at the same time never mix.

#include <string_view>

namespace qz {

// Writes `text` and a line feed.
void log_line(std::string_view text);

}  // namespace qz
