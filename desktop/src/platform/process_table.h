#pragma once
// Other processes of the machine, for ending programs that an earlier run left behind; one
// backend per platform.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qz::platform {

// A process opened with the rights to read its executable's path and to end it. The handle keeps
// naming that one process even when its id is reused after it ended.
class OpenedProcess {
 public:
  ~OpenedProcess();
  OpenedProcess(const OpenedProcess&) = delete;
  OpenedProcess& operator=(const OpenedProcess&) = delete;

  std::uint32_t pid() const { return pid_; }
  // The full path of its executable; nothing when it cannot be read.
  std::optional<std::filesystem::path> executable() const;
  // The id of the process that started it, as the system keeps it (a process whose parent ended
  // gets another one); nothing when it cannot be read.
  std::optional<std::uint32_t> parent() const;
  // Ends it at once; false when the system refuses (it may have ended already).
  bool terminate();

  OpenedProcess(std::uint32_t pid, std::intptr_t handle) : pid_(pid), handle_(handle) {}

 private:
  std::uint32_t pid_;
  std::intptr_t handle_;  // a process handle or descriptor
};

// The ids of the running processes; empty when they cannot be listed.
std::vector<std::uint32_t> process_ids();

// Opens one process; nothing when it has ended or may not be opened.
std::unique_ptr<OpenedProcess> open_process(std::uint32_t pid);

}  // namespace qz::platform
