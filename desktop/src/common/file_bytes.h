#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qz {

// The error of a failed open or read of a file with the system's error code: its message with
// the code, of the kind not_found when the file or a folder on its way is missing (a name too long
// for the file system included), unavailable
// for any other reason (out of descriptors or memory, an I/O error, no access).
Error file_access_error(int code);

// Hands the file's bytes to `take` in pieces of up to 64 KiB, in order, while it answers true.
// The error as file_access_error gives it.
Status read_file_in_pieces(const std::filesystem::path& path, const std::function<bool(std::string_view)>& take);

// The whole file as bytes; the error as file_access_error gives it.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The same for a file that may not be longer than `limit` bytes; reading stops past the limit,
// so an endless input (a device, a pipe) ends with an error rather than exhausting memory.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit);

// Whether a regular file is there: false when nothing is (or something else, a folder); the
// unavailable error when that cannot be told now.
Result<bool> is_present_file(const std::filesystem::path& path);

// The whole regular file as bytes; nothing when it is absent or not a regular file; the
// unavailable error when it is there but cannot be read now, which a caller must not take for
// absence.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

// The whole file as bytes; nothing when it cannot be read or is not a regular file.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace qz
