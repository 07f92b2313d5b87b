/*
 * Reads the memory figures of a process from its status file under /proc, opened anew for each
 * call, and resets the kernel's peak through clear_refs.
 */
#include "support/resident_memory.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace qz::testing {
namespace {

std::string proc_file(pid_t pid, const char* name) {
  return "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/" + name;
}

}  // namespace

ResidentMemory::ResidentMemory(pid_t pid) : pid_(pid) {}

std::uint64_t ResidentMemory::status_field(const char* name) const {
  std::ifstream status(proc_file(pid_, "status"));
  const std::string prefix = std::string(name) + ":";
  for (std::string line; std::getline(status, line);) {
    // The colon keeps a name from matching a longer field. For "VmRSS:  2048 kB", std::stoull
    // skips the blanks, stops at the unit and gives 2048, so 2097152 bytes.
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;  // in kB
  }
  throw std::runtime_error("no " + prefix + " in " + proc_file(pid_, "status"));
}

std::uint64_t ResidentMemory::now_bytes() const { return status_field("VmRSS"); }

std::uint64_t ResidentMemory::peak_bytes() const { return status_field("VmHWM"); }

void ResidentMemory::reset_peak() const {
  std::ofstream clear(proc_file(pid_, "clear_refs"));
  clear << "5";
  // The flush makes the write happen now, so a refusal by the kernel is seen here.
  if (!clear.flush()) throw std::runtime_error("cannot reset the peak of " + proc_file(pid_, "clear_refs"));
}

}  // namespace qz::testing
