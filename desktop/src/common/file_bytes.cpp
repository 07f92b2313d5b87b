/*
 * Reads files while keeping "not there" apart from "cannot be read now". The reads of file
 * contents go through read_file_in_pieces, and system error codes become error kinds in
 * file_access_error. The optional-returning readers build on that split: one reports
 * unavailability as an error, the other folds it into an empty result.
 */
#include "common/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "common/utf8.h"

namespace qz {
namespace {

// No such file, a folder on the way that is missing or is a file, or a name longer than the file
// system takes (no file can have it).
bool is_absence(int code) { return code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG; }

}  // namespace

Error file_access_error(int code) {
  return Error{os_error_text(code), is_absence(code) ? ErrorKind::not_found : ErrorKind::unavailable};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  return read_whole_file(path, std::string().max_size());
}

Status read_file_in_pieces(const std::filesystem::path& path, const std::function<bool(std::string_view)>& take) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return file_access_error(errno);
  std::vector<char> piece(64 * 1024);
  std::size_t got = 0;
  while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0 && take(std::string_view(piece.data(), got))) {
  }
  // The code is taken before fclose, which may change errno.
  const int read_error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read_error != 0) return file_access_error(read_error);
  return ok_status();
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  std::string bytes;
  const auto read = read_file_in_pieces(path, [&](std::string_view piece) {
    bytes.append(piece);
    // With a limit of 100000, a longer file stops after the second piece, at 131072 bytes; a file
    // of exactly the limit passes.
    return bytes.size() <= limit;
  });
  if (!read) return read.error();
  // A stop asked for by the callback counts as success in read_file_in_pieces, so the size has to
  // be tested here.
  if (bytes.size() > limit) return Error{"файл длиннее " + std::to_string(limit) + " байт"};
  return bytes;
}

Result<bool> is_present_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Codes that mean absence fall through to a status that is not a regular file, which gives
  // false.
  if (ec && !is_absence(ec.value())) return file_access_error(ec.value());
  return std::filesystem::is_regular_file(status);
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  const auto present = is_present_file(path);
  if (!present) return present.error();
  if (!*present) return std::optional<std::string>();
  auto bytes = read_whole_file(path);
  if (bytes) return std::optional<std::string>(std::move(bytes).value());
  // Removed since the look: absent after all.
  if (bytes.error().kind == ErrorKind::not_found) return std::optional<std::string>();
  return bytes.error();
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  auto bytes = read_file_if_present(path);
  if (!bytes) return std::nullopt;
  // The value is itself optional, so an absent file ends as nothing, just like a failed read
  // above.
  return std::move(bytes).value();
}

}  // namespace qz
