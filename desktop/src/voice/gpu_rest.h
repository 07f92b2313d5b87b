#pragma once
// When the CUDA engine rests after a failure, and the one recognition request it serves at a time.

#include <chrono>
#include <optional>

namespace qz::voice {

// Rests the CUDA engine until now + `rest` (replacing any earlier deadline, also a later one).
void set_gpu_check_deadline(std::chrono::seconds rest);
// Ends the rest at once.
void clear_gpu_check_deadline();
// The end of the rest; nothing when none was set since the last clear.
std::optional<std::chrono::steady_clock::time_point> gpu_check_deadline();
// Whether the CUDA engine may be tried: no deadline, or it has been reached.
bool gpu_check_due();

// Whether a recognition request to the CUDA server holds the GPU-busy flag.
bool gpu_request_active();

// The GPU-busy flag, held by one recognition request from its start to its end; only the holder
// clears it.
class GpuRequestClaim {
 public:
  // The claim, or nothing when another request holds the flag.
  static std::optional<GpuRequestClaim> try_take();

  GpuRequestClaim(GpuRequestClaim&& other) noexcept : held_(other.held_) { other.held_ = false; }
  GpuRequestClaim& operator=(GpuRequestClaim&&) = delete;
  GpuRequestClaim(const GpuRequestClaim&) = delete;
  ~GpuRequestClaim() { release(); }

  void release();

 private:
  GpuRequestClaim() = default;
  bool held_ = true;
};

}  // namespace qz::voice
