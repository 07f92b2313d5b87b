/*
 * Starts the program under test as a child process and learns about it through a pipe.
 * RunningServer reads standard output until the line that names the port, then keeps the child for
 * its own lifetime. run_program() reads standard error to its end first and only then asks for the
 * exit status. The rest finds the programs and handles temporary files.
 */
#include "support/running_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>

namespace qz::testing {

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
  std::vector<std::string> args = options.wrapper;
  // The program follows the wrapper's own arguments, so the wrapper is what gets started and the
  // program is its last argument.
  args.push_back(program.string());
  child_ = ChildProcess({.args = args, .env = test_environment(env), .stdout_fd = out[1], .stderr_fd = options.stderr_fd});
  // While this process held the write end too, the pipe could not reach its end when the child
  // exits.
  close(out[1]);
  // The slash after the digits must have arrived, so a read that stops inside 45123 is not taken
  // for port 45.
  const std::regex serving(R"(serving http://127\.0\.0\.1:(\d+)/\n)");
  const auto text = read_until(out[0], std::chrono::seconds(20),
                               [&](const std::string& t) { return std::regex_search(t, serving); });
  close(out[0]);
  std::smatch m;
  // The text may also have ended without the line, by the time limit or by the program's exit, so
  // the match is made again here.
  if (!std::regex_search(text, m, serving)) {
    child_.stop();
    throw std::runtime_error("the server did not start: " + text);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
}

ProgramRun run_program(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env, int timeout_seconds) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {program_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child({.args = argv, .env = test_environment(env), .stdout_fd = kNullStream, .stderr_fd = err[1]});
  close(err[1]);
  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // The condition is never true, so the reading goes on to the end of the stream or the time
  // limit.
  run.stderr_text = read_until(err[0], std::chrono::seconds(timeout_seconds), [](const std::string&) { return false; });
  close(err[0]);
  // Standard error closes when the program ends; past the deadline it is stopped.
  if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("the program did not end in time");
  const auto code = child.wait_for(std::chrono::seconds(timeout_seconds));
  if (!code) throw std::runtime_error("the program did not end in time");
  // Codes from 128 up, where shells report death by a signal, become -1: 139 gives -1, while 3
  // stays 3.
  run.exit_status = *code >= 128 ? -1 : *code;
  return run;
}

TempDir::TempDir() {
  std::random_device rd;
  // The process id and a random number keep the folders of tests running at the same time apart.
  path_ = std::filesystem::temp_directory_path() / ("qz-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code is used because an exception must not leave a destructor.
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is closed at the end of the statement, so the bytes are written out
  // before the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qz::testing
