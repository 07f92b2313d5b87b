/*
 * Starts the program as a child with its standard output on a pipe, reads the port it serves on
 * from that output, and waits for its exit status.
 */
#include "windowed_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>

#include "support/running_server.h"

namespace qz::testing {

WindowedProgram::WindowedProgram(const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& env,
                                 const std::filesystem::path& program) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {(program.empty() ? program_path() : program).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  child_ = ChildProcess({.args = argv, .env = test_environment(env), .stdout_fd = out[1]});
  // With the parent's copy of the write end closed, reading can reach end of file once the child
  // is gone.
  close(out[1]);
  out_ = out[0];
}

WindowedProgram::~WindowedProgram() {
  // Stopping first means the child never writes to a pipe without a reader.
  child_.stop();
  if (out_ >= 0) close(out_);
}

std::optional<std::uint16_t> WindowedProgram::wait_for_port() {
  // The closing newline keeps a half-received port from matching, such as 80 out of 8080.
  const std::regex serving(R"(serving http://127\.0\.0\.1:(\d+)/\n)");
  text_ += read_until(out_, std::chrono::seconds(20),
                      [&](const std::string& t) { return std::regex_search(text_ + t, serving); });
  std::smatch m;
  if (!std::regex_search(text_, m, serving)) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoi(m[1]));
}

std::optional<int> WindowedProgram::wait_for_exit(double seconds) {
  // A status once obtained is kept, so later calls return it without waiting.
  if (status_) return status_;
  status_ = child_.wait_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  return status_;
}

}  // namespace qz::testing
