#pragma once
// The real program started in windowed mode on a test display; always stopped at the end.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/eventually.h"

namespace qz::testing {

class WindowedProgram {
 public:
  // `program` empty: the shipped program (program_path()).
  WindowedProgram(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                  const std::filesystem::path& program = {});
  ~WindowedProgram();
  WindowedProgram(const WindowedProgram&) = delete;
  WindowedProgram& operator=(const WindowedProgram&) = delete;

  // The port the program serves on, once it printed it (20 s at most).
  std::optional<std::uint16_t> wait_for_port();
  // The exit status once the program ended within `seconds`; nothing while it runs.
  std::optional<int> wait_for_exit(double seconds);
  pid_t pid() const { return child_.pid(); }

 private:
  ChildProcess child_;
  int out_ = -1;
  std::string text_;
  std::optional<int> status_;
};

}  // namespace qz::testing
