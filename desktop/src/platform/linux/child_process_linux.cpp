/*
 * Starts child processes, reports how they ended and kills them on request. A launch is queued to
 * a single long-lived thread, which forks and then waits on a pipe until the child has either
 * executed its program or sent back an errno, so launch errors reach the caller as ordinary
 * results. The pids of started children stay in a shared, locked set until they have been waited
 * for. A ChildProcess owns its child: destroying it kills the child, and its end is collected at
 * once or by a detached thread.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "common/utf8.h"
#include "platform/thread_name.h"

extern char** environ;

namespace qz::platform {

struct ChildProcess::Native {
  pid_t pid = -1;
  std::optional<std::string> ended;  // the exit text once the child has been waited for
};

namespace {

constexpr int kBelowNormalNice = 10;
constexpr int kFirstFreeDescriptor = 3;

// This lock and the set below are never destroyed, because detached threads may still use them
// while the program's static objects are being destroyed.
std::mutex& children_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::set<pid_t>& children() {
  static auto* pids = new std::set<pid_t>;
  return *pids;
}

// Takes a raw wait status: a child that returned 3 gives "exit code: 3". A bare signal number is
// also such a status, so 9 gives "signal: 9 (SIGKILL)", which terminate() uses for a child it has
// not yet waited for.
std::string exit_text_of(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = sigabbrev_np(signal);
    return "signal: " + std::to_string(signal) + (name ? " (SIG" + std::string(name) + ")" : "");
  }
  return "exit code: " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

void mark_waited(pid_t pid) {
  std::lock_guard lock(children_lock());
  children().erase(pid);
}

// A descriptor at or above 3, so that setting up the child's standard streams never overwrites it.
int above_standard_streams(int fd) {
  if (fd < 0 || fd >= kFirstFreeDescriptor) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
  ::close(fd);
  return moved;
}

// Everything the child needs, prepared before the fork: after it only system calls run.
struct PreparedLaunch {
  std::string program;
  std::vector<std::string> arg_texts;
  std::vector<std::string> env_texts;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string working_dir;
};

// Variables of the launch and LD_LIBRARY_PATH replace inherited ones of the same name: with LANG=C
// in the launch, an inherited LANG=de is left out, so no name appears both inherited and replaced.
PreparedLaunch prepare(const ChildLaunch& launch) {
  PreparedLaunch p;
  p.program = launch.program.string();
  p.working_dir = launch.working_dir.string();
  p.arg_texts.push_back(p.program);
  p.arg_texts.insert(p.arg_texts.end(), launch.args.begin(), launch.args.end());
  std::vector<std::pair<std::string, std::string>> own = launch.environment;
  own.emplace_back("LD_LIBRARY_PATH", launch.library_dir.string());
  const auto set_here = [&own](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    return std::any_of(own.begin(), own.end(), [name](const auto& variable) { return variable.first == name; });
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!set_here(*e)) p.env_texts.emplace_back(*e);
  }
  for (const auto& [name, value] : own) p.env_texts.push_back(name + "=" + value);
  // Pointers are taken only once the text vectors are complete, as growth could move the strings.
  // Returning `p` by value keeps them valid, since the vectors' storage stays where it is.
  for (auto& a : p.arg_texts) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  for (auto& e : p.env_texts) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  return p;
}

// Runs in the forked child and never returns. Other threads' locks may be held for ever in this
// copy of the process, so nothing here may allocate or lock. A failure from the descriptor setup
// on is sent as an errno through the pipe.
[[noreturn]] void run_child(const PreparedLaunch& p, pid_t parent, int null_fd, int log_fd, int report_fd,
                            unsigned descriptor_limit) {
  // The child ends with the program: the signal comes when the launcher thread ends, and the
  // launcher thread lives as long as the program. A parent gone before this line is caught here.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // The signal mask and ignored signals survive execve, so the program would otherwise start with
  // whatever the parent had blocked or ignored for SIGPIPE.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &default_action, nullptr);

  int error = 0;
  // The pipe goes to 3 last, because null_fd or log_fd may itself be 3 and must be copied first.
  // dup2 leaves the copies open across execve; only 3 is marked again to close there, which tells
  // the parent of success.
  if (dup2(null_fd, 0) < 0 || dup2(log_fd, 1) < 0 || dup2(log_fd, 2) < 0 || dup2(report_fd, 3) < 0 ||
      fcntl(3, F_SETFD, FD_CLOEXEC) < 0) {
    error = errno;
  } else if (chdir(p.working_dir.c_str()) != 0) {
    error = errno;
  } else {
    setpriority(PRIO_PROCESS, 0, kBelowNormalNice);
    // Everything from 4 up is closed, by a loop where the kernel refuses the call; 3 must stay
    // open to report a failed execve.
    if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0) {
      for (unsigned fd = 4; fd < descriptor_limit; ++fd) ::close(static_cast<int>(fd));
    }
    execve(p.program.c_str(), p.argv.data(), p.envp.data());
    error = errno;
  }
  [[maybe_unused]] const ssize_t sent = ::write(3, &error, sizeof error);
  _exit(127);
}

Result<pid_t> start_now(const ChildLaunch& launch) {
  const PreparedLaunch prepared = prepare(launch);
  const int null_fd = above_standard_streams(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_fd < 0) return Error{os_error_text(errno)};
  const int log_fd = above_standard_streams(
      ::open(launch.output_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (log_fd < 0) {
    const int code = errno;
    ::close(null_fd);
    return Error{os_error_text(code)};
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int code = errno;
    ::close(null_fd);
    ::close(log_fd);
    return Error{os_error_text(code)};
  }
  report[1] = above_standard_streams(report[1]);
  rlimit limit{};
  const unsigned descriptor_limit =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<unsigned>(limit.rlim_cur) : 65536;

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) run_child(prepared, parent, null_fd, log_fd, report[1], descriptor_limit);
  // Saved before the closes below, which may change errno.
  const int fork_error = errno;
  ::close(null_fd);
  ::close(log_fd);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Error{os_error_text(fork_error)};
  }
  // With the parent's write end closed, the read returns 0 when a successful execve closes the
  // child's end, or a whole int when setup failed. The failed child is then waited for and never
  // enters the set.
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return Error{os_error_text(child_error)};
  }
  // Entered before the caller gets its result, so is_launched_child already knows the pid when
  // launch_child returns.
  std::lock_guard lock(children_lock());
  children().insert(pid);
  return pid;
}

// The one thread that starts children; it is never joined and lives as long as the program.
class Launcher {
 public:
  Result<pid_t> start(const ChildLaunch& launch) {
    // Holding `launch` by reference works only because this call blocks until the task has
    // finished.
    std::packaged_task<Result<pid_t>()> task([&launch] { return start_now(launch); });
    auto result = task.get_future();
    {
      std::lock_guard lock(lock_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result.get();
  }

  static Launcher& instance() {
    static Launcher* launcher = [] {
      auto* created = new Launcher;  // never destroyed: its thread may outlive static destructors
      std::thread([created] {
        set_current_thread_name("child-launcher");
        created->run();
      }).detach();
      return created;
    }();
    return *launcher;
  }

 private:
  void run() {
    for (;;) {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      auto task = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked before the task runs, so other threads can queue launches while one is under way.
      lock.unlock();
      task();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Result<pid_t>()>> queue_;
};

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

ChildProcess::~ChildProcess() { terminate(); }

std::uint32_t ChildProcess::pid() const { return static_cast<std::uint32_t>(native_->pid); }

// Does not block, and gives nothing while the child runs. The text is kept because a child can be
// waited for only once.
std::optional<std::string> ChildProcess::exit_text() {
  if (native_->ended) return native_->ended;
  int status = 0;
  if (waitpid(native_->pid, &status, WNOHANG) != native_->pid) return std::nullopt;
  native_->ended = exit_text_of(status);
  mark_waited(native_->pid);
  return native_->ended;
}

void ChildProcess::terminate() {
  if (native_->ended) return;
  const pid_t pid = native_->pid;
  // The child has not been waited for, so its pid cannot have passed to another process.
  kill(pid, SIGKILL);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    native_->ended = exit_text_of(status);
    mark_waited(pid);
    return;
  }
  // A child inside a driver call may take a while to go; its caller does not wait for that.
  native_->ended = exit_text_of(SIGKILL);
  // The thread takes the pid by value, as the ChildProcess may be gone before the wait ends.
  std::thread([pid] {
    set_current_thread_name("child-wait");
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    mark_waited(pid);
  }).detach();
}

Result<std::unique_ptr<ChildProcess>> launch_child(const ChildLaunch& launch) {
  auto started = Launcher::instance().start(launch);
  if (!started) return started.error();
  auto native = std::make_unique<ChildProcess::Native>();
  native->pid = *started;
  return std::make_unique<ChildProcess>(std::move(native));
}

// Stays true for a killed child until its end has been collected.
bool is_launched_child(std::uint32_t pid) {
  std::lock_guard lock(children_lock());
  return children().contains(static_cast<pid_t>(pid));
}

}  // namespace qz::platform
