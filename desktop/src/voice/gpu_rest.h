#pragma once
// When the CUDA engine rests after a failure, and the one recognition request it serves at a time.

#include <atomic>
#include <chrono>
#include <optional>

namespace qz::voice {

class VoiceInput;

// Rests the CUDA engine until now + `rest` (replacing any earlier deadline, also a later one).
void set_gpu_check_deadline(VoiceInput& voice, std::chrono::seconds rest);
// Ends the rest at once.
void clear_gpu_check_deadline(VoiceInput& voice);
// The end of the rest; nothing when none was set since the last clear.
std::optional<std::chrono::steady_clock::time_point> gpu_check_deadline(VoiceInput& voice);
// Whether the CUDA engine may be tried: no deadline, or it has been reached.
bool gpu_check_due(VoiceInput& voice);

// Whether a recognition request to the CUDA server holds the GPU-busy flag.
bool gpu_request_active(VoiceInput& voice);

// The GPU-busy flag, held by one recognition request from its start to its end; only the holder
// clears it.
class GpuRequestClaim {
 public:
  // The claim, or nothing when another request holds the flag.
  static std::optional<GpuRequestClaim> try_take(VoiceInput& voice);

  GpuRequestClaim(GpuRequestClaim&& other) noexcept : busy_(other.busy_) { other.busy_ = nullptr; }
  GpuRequestClaim& operator=(GpuRequestClaim&&) = delete;
  GpuRequestClaim(const GpuRequestClaim&) = delete;
  ~GpuRequestClaim() { release(); }

  void release();

 private:
  explicit GpuRequestClaim(std::atomic<bool>& busy) : busy_(&busy) {}
  std::atomic<bool>* busy_;  // null once let go
};

}  // namespace qz::voice
