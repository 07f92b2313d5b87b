#pragma once
// Installing a verified package and restarting the program.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "context/app_context.h"
#include "update/update_state.h"

namespace qz::update {

// What a restart runs: the running program's path and the command line it repeats.
struct RestartCommand {
  std::optional<std::filesystem::path> program;
  std::vector<std::string> args;  // program path first
};

// The restart command of the running program with `args`. Make it at start, before any install:
// once the new program file is renamed over the running one, the running process's own link
// names the old, deleted file.
RestartCommand restart_command_of(std::vector<std::string> args);

// Checks the package's signature again with the configured key and, when it holds, installs it
// in place of the running program. The running program's files stay as they were on any failure.
Status verify_and_install(const context::UpdaterConfig& config, const UpdatePackage& package);

// Unpacks the gzip tar package file privately beside `program` and moves its files into that
// folder, the program file last; a package without the program file, or holding links, is refused.
Status install_package(const std::filesystem::path& package, const std::filesystem::path& program);

// Runs the command in place of this program (the program found now and no arguments for what
// the command lacks); does not return.
[[noreturn]] void restart_application(RestartCommand command);

}  // namespace qz::update
