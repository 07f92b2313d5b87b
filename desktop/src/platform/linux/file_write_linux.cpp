#include "platform/file_write.h"

#include <fcntl.h>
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
      const int code = errno;
      ::close(fd);
      return Error{os_error_text(code)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return Error{os_error_text(errno)};
  return ok_status();
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status append_to_file(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms permissions) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(permissions));
  if (fd < 0) return Error{os_error_text(errno)};
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  const int write_error = n < 0 ? errno : 0;
  ::close(fd);
  if (write_error != 0) return Error{os_error_text(write_error)};
  return ok_status();
}

}  // namespace qz::platform
