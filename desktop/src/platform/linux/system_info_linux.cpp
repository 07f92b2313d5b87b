/*
 * Reads facts about the machine and this process from the kernel and from system files; what
 * cannot be found out comes back as an empty optional. Only raise_open_file_limit changes
 * anything, namely the process's soft limit.
 */
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/utf8.h"
#include "platform/system_info.h"

namespace qz::platform {

std::optional<std::string> machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string line;
    // An empty first line, or one that is not UTF-8, sends the search on to the next file.
    if (in && std::getline(in, line) && !line.empty() && is_valid_utf8(line)) return line;
  }
  return std::nullopt;
}

std::optional<unsigned> processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors the calling thread may run on: 4 when it is bound to 4 of 16.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
  const int count = CPU_COUNT(&set);
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<std::size_t> raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  // A soft limit of 1024 under a hard one of 524288 becomes 524288; when setrlimit fails, 1024 is
  // reported.
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 65536 : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // Without a limit there is no number to give.
  if (limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::optional<std::size_t> open_descriptor_count() {
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++count;
  // An error midway would leave the count too small, so it is dropped.
  if (ec || count == 0) return std::nullopt;
  return count - 1;  // the listing's own descriptor
}

}  // namespace qz::platform
