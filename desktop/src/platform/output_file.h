#pragma once
// Writing a file piece by piece, with the operating system's own error text, one backend per
// platform.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace qz::platform {

enum class CreateMode {
  replace,   // created, or emptied when it exists
  new_only,  // must not exist yet; a link at the path is never followed
};

class OutputFile {
 public:
  // Opens the file for writing with exactly these permissions (the umask does not apply). The
  // errors here and below are the system's message followed by " (os error N)".
  static Result<OutputFile> create(const std::filesystem::path& path, CreateMode mode,
                                   std::filesystem::perms permissions);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // closes a file that was not finished; what was written stays

  // Appends all of `bytes`.
  Status write(std::string_view bytes);
  // Puts the content on the disk and closes the file; a full disk may show only here.
  Status finish();

 private:
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  void close_quietly();

  std::intptr_t handle_ = -1;
};

}  // namespace qz::platform
