/*
 * Owns one open descriptor from create to finish. Writing loops until all bytes are taken; finish
 * syncs, closes and reports errors of both. An object dropped without finish only closes its
 * descriptor, with no sync and no report. A handle of -1 means closed, and write and finish then
 * fail with EBADF.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/utf8.h"

namespace qz::platform {

Result<OutputFile> OutputFile::create(const std::filesystem::path& path, CreateMode mode,
                                      std::filesystem::perms permissions) {
  // Replacing empties an existing file; in the other case an existing file or link makes open
  // fail.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::replace ? O_TRUNC : O_EXCL | O_NOFOLLOW);
  const auto bits = static_cast<mode_t>(permissions);
  const int fd = ::open(path.c_str(), flags, bits);
  if (fd < 0) return Error{os_error_text(errno)};
  OutputFile file(fd);
  // The umask may have cut the mode given to open. On failure the destructor of `file` closes the
  // descriptor.
  if (::fchmod(fd, bits) != 0) return Error{os_error_text(errno)};
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close_quietly();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() { close_quietly(); }

void OutputFile::close_quietly() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Status OutputFile::write(std::string_view bytes) {
  if (handle_ < 0) return Error{os_error_text(EBADF)};
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes 0 bytes would repeat for ever, so it counts as EIO.
    if (n <= 0) return Error{os_error_text(n < 0 ? errno : EIO)};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

Status OutputFile::finish() {
  if (handle_ < 0) return Error{os_error_text(EBADF)};
  // Given up first, so that the destructor does not close the descriptor a second time.
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  const int sync_error = ::fsync(fd) == 0 ? 0 : errno;
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  if (sync_error != 0 || close_error != 0) return Error{os_error_text(sync_error != 0 ? sync_error : close_error)};
  return ok_status();
}

}  // namespace qz::platform
