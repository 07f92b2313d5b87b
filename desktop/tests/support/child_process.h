#pragma once
// Child processes of a test: started from an argument list (never a shell) with a given
// environment and standard streams, and always ended.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qz::testing {

// Standard stream settings of a child: inherit the test's own, or /dev/null; any other value
// is a descriptor of the test that becomes the stream.
constexpr int kInheritStream = -1;
constexpr int kNullStream = -2;

struct ChildSpec {
  std::vector<std::string> args;  // the program first; looked up on PATH when it has no slash
  std::optional<std::vector<std::string>> env;  // NAME=value, the whole environment; none: the test's
  int stdin_fd = kInheritStream;
  int stdout_fd = kInheritStream;
  int stderr_fd = kInheritStream;
  std::vector<int> keep_fds;  // further descriptors the child keeps open
};

class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(const ChildSpec& spec);  // throws when the fork fails
  ~ChildProcess() { stop(); }
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Waits up to `timeout` for the end: the exit code (128 + the signal when killed by one),
  // nothing while it still runs.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  // SIGTERM and up to `grace` to end, then SIGKILL; reaps the child. Nothing when it has ended.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

 private:
  pid_t pid_ = -1;
};

// PATH and the sanitizers' settings of the test, then `extra` (NAME=value each).
std::vector<std::string> test_environment(const std::vector<std::pair<std::string, std::string>>& extra);

// Reads from `fd` until `done` holds for what was read, the stream ends or the time is up.
std::string read_until(int fd, std::chrono::steady_clock::duration timeout,
                       const std::function<bool(const std::string&)>& done);

}  // namespace qz::testing
