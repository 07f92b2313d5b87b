/*
 * Reads a JSON file under the rules of a default-constructed JsonReadRules.
 */
#include "server/read_json_file.h"

namespace qz::server {

std::optional<Json> read_json_file(const std::filesystem::path& path) { return read_json_file_with(path, JsonReadRules{}); }

}  // namespace qz::server
