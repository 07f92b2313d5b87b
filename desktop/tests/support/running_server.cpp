#include "support/running_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>

namespace qz::testing {
namespace {

std::vector<std::string> base_env(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int out_fd, int err_fd) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Reads from fd until `done` says so or the deadline passes.
template <class Done>
std::string read_until(int fd, std::chrono::steady_clock::time_point deadline, Done done) {
  std::string text;
  char buffer[4096];
  while (!done(text)) {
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

}  // namespace

std::filesystem::path program_path() {
  const char* bin = std::getenv("QZ_DESK_BIN");
  if (bin == nullptr) throw std::runtime_error("QZ_DESK_BIN is not set");
  return bin;
}

std::filesystem::path test_program_path() {
  if (const char* bin = std::getenv("QZ_DESK_TEST_BIN")) return bin;
  return program_path().parent_path() / "zumbrix5-desk-test";
}

RunningServer::RunningServer(const ServerOptions& options) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"QZ_HEADLESS", "1"},
      {"QZ_PORT", "0"},
      {"QZ_DESK_DATA", options.law_data_dir.string()},
      {"QZ_APP_ROOT", options.app_root.string()},
  };
  env.insert(env.end(), options.env.begin(), options.env.end());
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const auto program = options.program.empty() ? program_path() : options.program;
  pid_ = spawn({program.string()}, base_env(env), out[1], -1);
  close(out[1]);
  const std::regex serving(R"(serving http://127\.0\.0\.1:(\d+)/\n)");
  const auto text = read_until(out[0], std::chrono::steady_clock::now() + std::chrono::seconds(20),
                               [&](const std::string& t) { return std::regex_search(t, serving); });
  close(out[0]);
  std::smatch m;
  if (!std::regex_search(text, m, serving)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the server did not start: " + text);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
}

RunningServer::~RunningServer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

ProgramRun run_program(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env, int timeout_seconds) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {program_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawn(argv, base_env(env), null_out, err[1]);
  close(err[1]);
  close(null_out);
  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  run.stderr_text = read_until(err[0], deadline, [](const std::string&) { return false; });
  close(err[0]);
  int status = 0;
  // Standard error closes when the program ends; past the deadline it is stopped.
  if (std::chrono::steady_clock::now() >= deadline) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    throw std::runtime_error("the program did not end in time");
  }
  waitpid(pid, &status, 0);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("qz-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qz::testing
