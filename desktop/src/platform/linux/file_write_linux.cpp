/*
 * Writes bytes to files through raw descriptors and turns errno into Error text. Replacing and
 * appending both loop over the unwritten rest, since one write may take only part of it, and both
 * count a failed close as a failed write. Syncing a folder is a separate step, and neither writer
 * calls fsync.
 */
#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/utf8.h"

namespace qz::platform {

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error{os_error_text(errno)};
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the code of the failed write is kept first.
      const int code = errno;
      ::close(fd);
      return Error{os_error_text(code)};
    }
    // When write takes 4 of 10 bytes, the next pass starts at the fifth with 6 left.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return Error{os_error_text(errno)};
  return ok_status();
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: a folder that cannot be opened is passed over, and the caller is told nothing.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status append_to_file(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms permissions) {
  const auto mode = static_cast<mode_t>(permissions);
  // Without waiting for a reader, should a pipe be there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0 && errno == ELOOP) return Error{"a symbolic link, not followed", ErrorKind::forbidden};
  if (fd < 0) return Error{os_error_text(errno)};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error{"not a regular file", ErrorKind::forbidden};
  }
  // A file made earlier, or under another umask, gets the mode too.
  if (::fchmod(fd, mode) != 0) {
    const int code = errno;
    ::close(fd);
    return Error{os_error_text(code)};
  }
  int write_error = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      write_error = errno;
      break;
    }
    // Only a full disk or a size limit cuts a write short; the next one reports which.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // The descriptor is closed after a failed write too, but the earlier write error is the one
  // reported.
  if (::close(fd) != 0 && write_error == 0) write_error = errno;
  if (write_error != 0) return Error{os_error_text(write_error)};
  return ok_status();
}

}  // namespace qz::platform
