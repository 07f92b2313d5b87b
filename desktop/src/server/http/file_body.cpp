/*
 * Opens a stored file, fixes its size at that moment and hands out its bytes in order; the object
 * owns the handle until its last shared owner lets go.
 */
#include "server/http/file_body.h"

#include <cerrno>
#include <system_error>

#include "common/file_bytes.h"

namespace qz::server {

Result<std::shared_ptr<FileBody>> FileBody::open(const std::filesystem::path& path) {
  const auto present = is_present_file(path);
  if (!present) return present.error();
  if (!*present) return Error{"no such file: " + path.string(), ErrorKind::not_found};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return file_access_error(errno);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    // No FileBody owns the handle yet, so this path must close it itself.
    std::fclose(file);
    return file_access_error(ec.value());
  }
  return std::shared_ptr<FileBody>(new FileBody(file, size));
}

FileBody::~FileBody() { std::fclose(file_); }

std::size_t FileBody::read(char* buffer, std::size_t capacity) { return std::fread(buffer, 1, capacity, file_); }

}  // namespace qz::server
