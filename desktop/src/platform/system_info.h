#pragma once
// Facts about the machine and the running program, one backend per platform.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qz::platform {

// The machine's stable id (the registry's MachineGuid on Windows, /etc/machine-id on Linux);
// nothing when it cannot be read or is not valid text.
std::optional<std::string> machine_id();

// Logical processors available to the process; nothing when the count cannot be read.
std::optional<unsigned> processor_count();

// The running program's process id.
std::uint32_t current_process_id();

// Full path of the running executable; nothing when it cannot be read.
std::optional<std::filesystem::path> executable_path();

// Raises the soft limit of open files and sockets to the hard limit where the system has one;
// quietly does nothing when it cannot. Gives the soft limit afterwards; nothing when there is
// none or it cannot be read.
std::optional<std::size_t> raise_open_file_limit();

// How many files and sockets the process holds open now; nothing when that cannot be read.
std::optional<std::size_t> open_descriptor_count();

}  // namespace qz::platform
