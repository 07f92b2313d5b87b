#pragma once
// Starts the real program headless on 127.0.0.1 with a free port and always stops it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace qz::testing {

struct ServerOptions {
  std::filesystem::path law_data_dir;
  std::filesystem::path app_root;  // QZ_APP_ROOT
  std::vector<std::pair<std::string, std::string>> env;  // further variables, set last
  std::filesystem::path program;  // the program to start; empty: program_path()
  std::vector<std::string> wrapper;  // a command that starts it, with its arguments (prlimit ...)
  int stderr_fd = kInheritStream;     // the program's standard error (ChildSpec's settings)
};

class RunningServer {
 public:
  explicit RunningServer(const ServerOptions& options);
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return child_.pid(); }
  // The Host header value that the guard accepts.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  ChildProcess child_;
  std::uint16_t port_ = 0;
};

// Runs the program to its end with these arguments and variables (the environment otherwise
// empty but for PATH); returns its exit status and what it wrote to standard error.
struct ProgramRun {
  int exit_status = -1;
  std::string stderr_text;
};
ProgramRun run_program(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env, int timeout_seconds = 20);

// The program under test, from QZ_DESK_BIN.
std::filesystem::path program_path();

// The same program built for tests (QZ_DESK_TEST_BIN, else zumbrix5-desk-test beside the
// program): the settings that the shipped build fixes can be moved (tests/support/test_program_main.cpp).
std::filesystem::path test_program_path();

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qz::testing
