#pragma once
// Long-running helper programs started by the program (the speech servers), one backend per
// platform. A child ends with the program however the program ends (a kill-on-close job on
// Windows; the parent-death signal on Linux, which is why every start goes through one
// long-lived launcher thread: the signal follows the thread that started the child).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace qz::platform {

struct ChildLaunch {
  std::filesystem::path program;   // run directly, never through a shell
  std::vector<std::string> args;   // without the program itself
  std::filesystem::path working_dir;
  // Searched first for the program's shared libraries (the program's own folder, as Windows
  // does by itself).
  std::filesystem::path library_dir;
  // Standard output and error go here (created or truncated); standard input is empty.
  std::filesystem::path output_log;
  // Set in the child's environment over the program's own (name, value).
  std::vector<std::pair<std::string, std::string>> environment;
};

class ChildProcess {
 public:
  ~ChildProcess();  // terminates the child when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t pid() const;
  // The exit status text once the child has ended ("exit code: 1", or how a signal ended it);
  // nothing while it runs or when that cannot be asked. Never waits.
  std::optional<std::string> exit_text();
  // Ends the child at once, without waiting for it to be gone; an ended child is left as it is.
  void terminate();

  struct Native;
  explicit ChildProcess(std::unique_ptr<Native> native);

 private:
  std::unique_ptr<Native> native_;
};

// Starts the child below normal priority, with every other descriptor of the program closed.
// Any thread may call this. The error is the system's message followed by " (os error N)".
Result<std::unique_ptr<ChildProcess>> launch_child(const ChildLaunch& launch);

// Whether a process was started by launch_child and has not been waited for yet.
bool is_launched_child(std::uint32_t pid);

}  // namespace qz::platform
