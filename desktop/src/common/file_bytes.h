#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qz {

// Hands the file's bytes to `take` in pieces of up to 64 KiB, in order, while it answers true.
// The error is the system's message with its code.
Status read_file_in_pieces(const std::filesystem::path& path, const std::function<bool(std::string_view)>& take);

// The whole file as bytes; the error is the system's message with its code.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The same for a file that may not be longer than `limit` bytes; reading stops past the limit,
// so an endless input (a device, a pipe) ends with an error rather than exhausting memory.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit);

// The whole file as bytes; nothing when it cannot be read or is not a regular file.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace qz
