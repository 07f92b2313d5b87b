/*
 * Runs a program without a shell and collects its standard output, with one deadline for the whole
 * run. The output is read to its end first and the child waited for after that, so a child with
 * much to print never blocks on a full pipe. When either step runs out of time, the child's
 * process group is killed and the partial output dropped. The exit status is not examined.
 */
#include "platform/bounded_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace qz::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as waiting without end; less than a whole
// millisecond counts as 0.
int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until end of file or the deadline; false when the deadline came first.
bool read_all(int fd, Clock::time_point deadline, std::string& out) {
  char buffer[4096];
  for (;;) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = poll(&entry, 1, milliseconds_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file, which comes once no process holds the write end; a read error also ends
    // the reading and keeps what came before.
    if (n <= 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Waits for the child's end until the deadline; false when it still runs.
bool reaped_by(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    const pid_t done = waitpid(pid, nullptr, WNOHANG);
    // An error other than an interruption means there is no child left to wait for, so it counts
    // as ended.
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::optional<std::string> run_for_output(const std::filesystem::path& program, const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);  // its own group, so a kill reaches what it started

  std::vector<std::string> texts{program.string()};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into `texts`, which must not grow or change from here until the spawn.
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, texts[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copy of the write end must go, or read_all would never see end of file.
  close(pipe_fds[1]);
  if (failed != 0) {
    close(pipe_fds[0]);
    return std::nullopt;
  }

  std::string output;
  const bool ended = read_all(pipe_fds[0], deadline, output) && reaped_by(pid, deadline);
  close(pipe_fds[0]);
  if (ended) return output;
  // The negative number addresses the whole group. The wait after it then collects the child, so
  // that no zombie stays behind.
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

}  // namespace qz::platform
