#pragma once
// A response body read from a stored file while it is sent, so that no answer holds the whole
// file in memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

namespace qz::server {

class FileBody {
 public:
  // Opens a regular file for reading; nothing when it is missing, not a regular file or unreadable.
  static std::shared_ptr<FileBody> open(const std::filesystem::path& path);

  // The file's size when it was opened: the length the answer announces.
  std::uint64_t size() const { return size_; }

  // Reads up to `capacity` of the next bytes; fewer (0 included) only when the file ended early
  // or cannot be read any more.
  std::size_t read(char* buffer, std::size_t capacity);

 private:
  FileBody(std::ifstream in, std::uint64_t size) : in_(std::move(in)), size_(size) {}

  std::ifstream in_;
  std::uint64_t size_;
};

}  // namespace qz::server
