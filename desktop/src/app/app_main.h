#pragma once
#include <string>
#include <vector>

#include "state/settings.h"

namespace qz {

// The process entry: tool mode, headless mode or the windowed application, from the command
// line (program path first) and the settings. Returns the exit status.
int app_main(const std::vector<std::string>& args, const Settings& settings);

}  // namespace qz
