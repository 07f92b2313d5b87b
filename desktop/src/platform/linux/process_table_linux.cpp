#include "platform/process_table.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace qz::platform {

OpenedProcess::~OpenedProcess() { ::close(static_cast<int>(handle_)); }

std::optional<std::filesystem::path> OpenedProcess::executable() const {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  // The link was read after the process was opened: when the descriptor still names a live
  // process, the path is that process's and not a later one's with the same id.
  if (syscall(SYS_pidfd_send_signal, static_cast<int>(handle_), 0, nullptr, 0) != 0) return std::nullopt;
  return path;
}

std::optional<std::uint32_t> OpenedProcess::parent() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // "pid (name) state ppid ...": the name may hold blanks and brackets, so read after the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  std::uint32_t ppid = 0;
  if (!(rest >> state >> ppid)) return std::nullopt;
  if (syscall(SYS_pidfd_send_signal, static_cast<int>(handle_), 0, nullptr, 0) != 0) return std::nullopt;
  return ppid;
}

bool OpenedProcess::terminate() { return syscall(SYS_pidfd_send_signal, static_cast<int>(handle_), SIGKILL, nullptr, 0) == 0; }

std::vector<std::uint32_t> process_ids() {
  std::vector<std::uint32_t> ids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::uint32_t pid = 0;
    const auto [rest, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err == std::errc() && rest == name.data() + name.size() && pid > 0) ids.push_back(pid);
  }
  return ids;
}

std::unique_ptr<OpenedProcess> open_process(std::uint32_t pid) {
  const long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U);
  if (fd < 0) return nullptr;
  return std::make_unique<OpenedProcess>(pid, static_cast<std::intptr_t>(fd));
}

}  // namespace qz::platform
