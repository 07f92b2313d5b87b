#include "update/update_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "common/utf8.h"
#include "context/app_context.h"
#include "platform/system_info.h"
#include "update/updater.h"

extern char** environ;

namespace qz::update {
namespace {

namespace fs = std::filesystem;

// The program path is taken at start: once the new program file is renamed over the running
// one, the running process's own link names the old, deleted file.
struct RestartCommand {
  std::optional<fs::path> program;
  std::vector<std::string> args;
};
std::mutex restart_lock;
RestartCommand& saved_restart() {
  static RestartCommand command;
  return command;
}

// Unpacks a gzip tar archive from memory into `dir` with the system's tar, fed through a pipe.
Status unpack(const std::string& bytes, const fs::path& dir) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return Error{"pipe: " + os_error_text(errno)};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  std::vector<std::string> args = {"tar", "-xzf", "-", "-C", dir.string(), "--no-same-owner", "--no-overwrite-dir"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "tar", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[0]);
  if (spawned != 0) {
    close(pipe_fds[1]);
    return Error{"tar: " + os_error_text(spawned)};
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(pipe_fds[1], bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(pipe_fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (written != bytes.size() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{"package: not unpacked"};
  return ok_status();
}

// Moves every file of the unpacked tree to its place in the program's folder, each by one
// rename, the program file last.
Status swap_in(const fs::path& unpacked, const fs::path& program_dir, const fs::path& program_name) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(unpacked, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) return Error{"package: holds a link"};
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), unpacked, ec));
  }
  if (ec) return Error{"package: " + ec.message()};
  const auto program = std::find(files.begin(), files.end(), program_name);
  if (program == files.end()) return Error{"package: no program file"};
  std::iter_swap(program, files.end() - 1);
  for (const fs::path& file : files) {
    const fs::path target = program_dir / file;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Error{"install: " + ec.message()};
    fs::rename(unpacked / file, target, ec);
    if (ec) return Error{"install: " + ec.message()};
  }
  return ok_status();
}

}  // namespace

void set_restart_arguments(std::vector<std::string> args) {
  auto program = platform::executable_path();
  std::lock_guard guard(restart_lock);
  saved_restart() = RestartCommand{std::move(program), std::move(args)};
}

Status install_package(const std::string& bytes, const fs::path& program) {
  if (!program.has_parent_path()) return Error{"install: program path unknown"};
  const fs::path dir = program.parent_path();
  std::string pattern = (dir / ".update-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return Error{"install: " + os_error_text(errno)};
  const fs::path unpacked = pattern;
  Status result = unpack(bytes, unpacked);
  if (result) result = swap_in(unpacked, dir, program.filename());
  std::error_code ec;
  fs::remove_all(unpacked, ec);
  return result;
}

Status verify_and_install(const UpdatePackage& package) {
  const auto& config = context::application_context().updater;
  if (auto verified = verify_package(config, package.bytes, package.signature); !verified) return verified;
  const auto exe = platform::executable_path();
  if (!exe) return Error{"install: program path unknown"};
  return install_package(package.bytes, *exe);
}

void restart_application() {
  RestartCommand command;
  {
    std::lock_guard guard(restart_lock);
    command = saved_restart();
  }
  std::vector<std::string>& args = command.args;
  const auto exe = command.program ? command.program : platform::executable_path();
  if (exe) {
    if (args.empty()) args.push_back(exe->string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe->c_str(), argv.data());
  }
  std::_Exit(0);
}

}  // namespace qz::update
