#include "voice/gpu_rest.h"

#include <atomic>
#include <mutex>

namespace qz::voice {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex deadline_lock;
std::optional<Clock::time_point> deadline;
std::atomic<bool> busy{false};

}  // namespace

void set_gpu_check_deadline(std::chrono::seconds rest) {
  std::lock_guard lock(deadline_lock);
  deadline = Clock::now() + rest;
}

void clear_gpu_check_deadline() {
  std::lock_guard lock(deadline_lock);
  deadline.reset();
}

std::optional<Clock::time_point> gpu_check_deadline() {
  std::lock_guard lock(deadline_lock);
  return deadline;
}

bool gpu_check_due() {
  const auto until = gpu_check_deadline();
  return !until || Clock::now() >= *until;
}

bool gpu_request_active() { return busy.load(); }

std::optional<GpuRequestClaim> GpuRequestClaim::try_take() {
  if (busy.exchange(true)) return std::nullopt;
  return GpuRequestClaim();
}

void GpuRequestClaim::release() {
  if (held_) busy.store(false);
  held_ = false;
}

}  // namespace qz::voice
