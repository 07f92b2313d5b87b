#pragma once
// The resident memory of a process, as the kernel reports it in /proc.

#include <cstdint>
#include <sys/types.h>

namespace qz::testing {

class ResidentMemory {
 public:
  explicit ResidentMemory(pid_t pid = 0);  // 0: this process

  std::uint64_t now_bytes() const;   // VmRSS
  std::uint64_t peak_bytes() const;  // VmHWM: the most since start or the last reset
  // Makes the peak the present resident size.
  void reset_peak() const;

 private:
  std::uint64_t status_field(const char* name) const;

  pid_t pid_;
};

}  // namespace qz::testing
