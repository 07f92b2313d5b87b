/*
 * Replaces a file by writing a temporary one beside it, flushing it to disk and renaming it over
 * the target. Readers see either the old content or the new, and a failure before the rename
 * leaves the old file as it was.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "common/utf8.h"

namespace qz::platform {

Status replace_file(const std::filesystem::path& target, std::string_view bytes, std::filesystem::perms permissions) {
  static std::atomic<unsigned> counter{0};
  // The same folder keeps the rename within one file system. Pid and counter keep names apart:
  // a.json in process 412 first becomes .a.json.412.0.
  const auto temp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(getpid()) + "." +
                                            std::to_string(counter.fetch_add(1)));
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permissions));
  if (fd < 0) return Error{os_error_text(errno)};
  size_t done = 0;
  int write_error = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so it is reported as EIO.
      write_error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A full disk may show only when the data reaches it: before the rename, while the old file
  // still stands.
  if (write_error == 0 && fsync(fd) != 0) write_error = errno;
  if (close(fd) != 0 && write_error == 0) write_error = errno;
  if (write_error != 0) {
    unlink(temp.c_str());
    return Error{os_error_text(write_error)};
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int rename_error = errno;
    unlink(temp.c_str());
    return Error{os_error_text(rename_error)};
  }
  return ok_status();
}

}  // namespace qz::platform
