#pragma once
#include <filesystem>
#include <optional>

#include "common/json_text.h"

namespace qz::server {

// One strict JSON value from the file (repeated members: the later one holds; no byte-order
// mark; at most 127 levels); nothing when it cannot be read or parsed, without a message.
std::optional<Json> read_json_file(const std::filesystem::path& path);

}  // namespace qz::server
