#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace qz {

// The whole file as bytes; the error is the system's message with its code.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The same for a file that may not be longer than `limit` bytes; reading stops past the limit,
// so an endless input (a device, a pipe) ends with an error rather than exhausting memory.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit);

// The whole file as bytes; nothing when it cannot be read or is not a regular file.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace qz
