/*
 * Starts a child with fork and execvpe, follows it by its process id, and ends and reaps it. A
 * positive id means a child that has not been reaped yet; a successful wait, a stop or a move away
 * resets it to -1, so no signal goes to an id the system may have given to another process. The
 * free functions at the end build a child's environment and collect its output up to a deadline.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qz::testing {
namespace {

void set_stream(int setting, int target, int null_fd) {
  if (setting == kNullStream) {
    dup2(null_fd, target);
  } else if (setting >= 0) {
    // dup2 onto the same descriptor does nothing and would leave close-on-exec set, so the flag is
    // cleared by hand; a real dup2 copy starts without it.
    if (setting == target) {
      fcntl(target, F_SETFD, 0);
    } else {
      dup2(setting, target);
    }
  }
}

// A child killed by signal 9 gives 137, as in a shell.
int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const ChildSpec& spec) {
  // The arrays point into the strings of `spec` and are built before the fork; exec needs the null
  // at the end of each.
  std::vector<char*> argv;
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (spec.env) {
    for (const auto& e : *spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  } else {
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    if (null_fd >= 0) close(null_fd);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // Ends with the test even when the test never stops it (a test killed on time-out, or an X
    // server kept for the whole test program).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, its death signal would never come; a changed
    // parent id reveals that.
    if (getppid() != parent) _exit(127);
    set_stream(spec.stdin_fd, STDIN_FILENO, null_fd);
    set_stream(spec.stdout_fd, STDOUT_FILENO, null_fd);
    set_stream(spec.stderr_fd, STDERR_FILENO, null_fd);
    for (const int fd : spec.keep_fds) fcntl(fd, F_SETFD, 0);
    execvpe(argv[0], argv.data(), envp.data());
    // Reached only when exec fails. _exit skips the exit handlers and stream buffers copied from
    // the test.
    _exit(127);
  }
  if (null_fd >= 0) close(null_fd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended first, or its id would be lost and it would never be reaped.
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // Checked before the deadline, so a timeout of zero still looks once.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return exit_code(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  if (grace.count() > 0) {
    kill(pid_, SIGTERM);
    if (wait_for(grace)) return;
  }
  // With the default grace of zero this is the first signal sent. SIGKILL cannot be caught, so the
  // wait below may block.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<std::string> test_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

std::string read_until(int fd, std::chrono::steady_clock::duration timeout,
                       const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text;
  char buffer[4096];
  while (!done(text)) {
    // Worked out anew for each round, so a slow trickle of output cannot extend the total time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace qz::testing
