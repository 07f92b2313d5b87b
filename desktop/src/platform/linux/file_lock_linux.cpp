/*
 * Locks a file between programs with flock: the lock lasts as long as the descriptor that FileLock
 * keeps open, and a second taker fails at once instead of waiting.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/utf8.h"

namespace qz::platform {

Result<std::unique_ptr<FileLock>> FileLock::take(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error_text(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    return Error{os_error_text(code)};
  }
  return std::unique_ptr<FileLock>(new FileLock(file, fd));
}

FileLock::~FileLock() { ::close(fd_); }

// Probes by trying to take the lock, so a lock held by this same program also shows. A file that
// cannot be opened counts as not held.
bool file_lock_held(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets go of the lock when it was taken here
  return held;
}

}  // namespace qz::platform
