#pragma once
// The law data directory of the process, for readers without the shared state (the search
// configuration, the voice vocabulary).

#include <filesystem>

namespace qz {

// Sets the directory; only the first call of the process counts. Any thread.
void set_data_dir_cell(const std::filesystem::path& law_data_dir);

// The directory as the first set_data_dir_cell gave it; null before that. Any thread.
const std::filesystem::path* data_dir_cell();

}  // namespace qz
