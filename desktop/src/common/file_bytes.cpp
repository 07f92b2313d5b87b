#include "common/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/utf8.h"

namespace qz {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  return read_whole_file(path, std::string().max_size());
}

Status read_file_in_pieces(const std::filesystem::path& path, const std::function<bool(std::string_view)>& take) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Error{os_error_text(errno)};
  std::vector<char> piece(64 * 1024);
  std::size_t got = 0;
  while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0 && take(std::string_view(piece.data(), got))) {
  }
  const int read_error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read_error != 0) return Error{os_error_text(read_error)};
  return ok_status();
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  std::string bytes;
  const auto read = read_file_in_pieces(path, [&](std::string_view piece) {
    bytes.append(piece);
    return bytes.size() <= limit;
  });
  if (!read) return read.error();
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
