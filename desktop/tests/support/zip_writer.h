#pragma once
// Zip archives written byte by byte, so that a test decides every field a reader looks at: raw
// entry names with or without the UTF-8 flag, Unix modes, compression and the sizes declared.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qz::testing {

struct ZipEntry {
  std::string name;   // stored as these bytes
  std::string bytes;
  std::uint32_t unix_mode = 0100644;  // file type and permission bits as stored in the archive
  bool deflate = false;               // stored as is otherwise
  bool utf8_flag = true;              // the flag that says the name is UTF-8
  // The uncompressed size the headers declare, when it is not the true one.
  std::optional<std::uint32_t> declared_size;
};

// Writes a zip archive with the entries in order.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

}  // namespace qz::testing
