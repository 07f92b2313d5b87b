/*
 * Reads a file through read_file_bytes, with empty text in place of failure.
 */
#include "support/file_text.h"

#include "common/file_bytes.h"

namespace qz::testing {

std::string read_text(const std::filesystem::path& path) { return read_file_bytes(path).value_or(std::string{}); }

}  // namespace qz::testing
