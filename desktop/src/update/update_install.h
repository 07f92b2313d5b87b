#pragma once
// Installing a verified package and restarting the program.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "update/update_state.h"

namespace qz::update {

// Checks the package's signature again and, when it holds, installs it in place of the
// running program. The running program's files stay as they were on any failure.
Status verify_and_install(const UpdatePackage& package);

// The command line the restart repeats (program path first); also notes the running program's
// path for the restart. Call at start, before any install.
void set_restart_arguments(std::vector<std::string> args);

// Unpacks the gzip tar package file privately beside `program` and moves its files into that
// folder, the program file last; a package without the program file, or holding links, is refused.
Status install_package(const std::filesystem::path& package, const std::filesystem::path& program);

// Starts the program again with the same arguments; does not return.
[[noreturn]] void restart_application();

}  // namespace qz::update
