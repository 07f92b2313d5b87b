#include "server/http/file_body.h"

#include <system_error>

namespace qz::server {

std::shared_ptr<FileBody> FileBody::open(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  if (end < 0) return nullptr;
  in.seekg(0, std::ios::beg);
  if (!in) return nullptr;
  return std::shared_ptr<FileBody>(new FileBody(std::move(in), static_cast<std::uint64_t>(end)));
}

std::size_t FileBody::read(char* buffer, std::size_t capacity) {
  if (!in_) return 0;
  in_.read(buffer, static_cast<std::streamsize>(capacity));
  return static_cast<std::size_t>(in_.gcount());
}

}  // namespace qz::server
