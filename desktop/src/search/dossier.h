#pragma once
// Dossier and penalty files: a JSON object of named records, loaded into a map.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/json_text.h"
#include "common/result.h"

namespace qz::search {

using RecordMap = std::unordered_map<std::string, Json>;

// The members of the JSON object in `directory`/`file_name`, each record kept as read; an empty
// map when the file is missing, not JSON or not an object. The unavailable error when the file
// is there but cannot be read now (see read_file_if_present).
Result<RecordMap> load_dossier(const std::filesystem::path& directory, std::string_view file_name);

}  // namespace qz::search
