/*
 * Replaces the running program by execv, which keeps the process id and returns only on failure.
 */
#include "platform/program_restart.h"

#include <unistd.h>

namespace qz::platform {

void run_in_place_of_this_program(const std::filesystem::path& program, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  // execv finds the end of the arguments by this null.
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

}  // namespace qz::platform
