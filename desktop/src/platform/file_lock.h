#pragma once
// Advisory locks on files between processes, one backend per platform (flock on Linux). A lock is
// let go when its holder closes it or ends, however it ends.

#include <filesystem>
#include <memory>

#include "common/result.h"

namespace qz::platform {

class FileLock {
 public:
  // Opens the file, creating it when missing (no folder is created), and takes its lock without
  // waiting. The error is the system's message followed by " (os error N)"; a lock held by
  // another holder is such an error too.
  static Result<std::unique_ptr<FileLock>> take(const std::filesystem::path& file);

  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  const std::filesystem::path& file() const { return file_; }

 private:
  FileLock(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}
  std::filesystem::path file_;
  int fd_;
};

// Whether the file's lock is held now, by another process or by a FileLock of this one; false when
// the file is missing or cannot be opened.
bool file_lock_held(const std::filesystem::path& file);

}  // namespace qz::platform
