#pragma once
#include <string>
#include <vector>

namespace qz {

// Tool mode: `<program> --prep-known <word list> <output>` writes the known-word set file from
// a sorted word list, one word per line. Returns 0; failures end the process with a fatal error,
// leaving an existing output file as it was.
int run_prep_known(const std::vector<std::string>& args);

}  // namespace qz
