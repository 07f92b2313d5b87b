#pragma once
// A response body read from a stored file while it is sent, so that no answer holds the whole
// file in memory.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/result.h"

namespace qz::server {

class FileBody {
 public:
  // Opens a regular file for reading. The error is of the kind not_found when the file is
  // missing or not a regular file, unavailable when it is there but cannot be opened now (out of
  // descriptors or memory, an I/O error, no access), with the system's message.
  static Result<std::shared_ptr<FileBody>> open(const std::filesystem::path& path);

  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  // The file's size when it was opened: the length the answer announces.
  std::uint64_t size() const { return size_; }

  // Reads up to `capacity` of the next bytes; fewer (0 included) only when the file ended early
  // or cannot be read any more.
  std::size_t read(char* buffer, std::size_t capacity);

 private:
  FileBody(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}

  std::FILE* file_;
  std::uint64_t size_;
};

}  // namespace qz::server
