#include "common/file_bytes.h"

#include <cerrno>
#include <cstdio>

#include "common/utf8.h"

namespace qz {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  return read_whole_file(path, std::string().max_size());
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Error{os_error_text(errno)};
  std::string bytes;
  char chunk[65536];
  std::size_t got = 0;
  while (bytes.size() <= limit && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const int read_error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read_error != 0) return Error{os_error_text(read_error)};
  if (bytes.size() > limit) return Error{"файл длиннее " + std::to_string(limit) + " байт"};
  return bytes;
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

}  // namespace qz
