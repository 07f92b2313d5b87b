/*
 * Keeps the time until which the CUDA engine rests and the flag that one request holds while using
 * it. The deadline is read and changed under a lock; the flag is a separate atomic, so neither
 * waits for the other.
 */
#include "voice/gpu_rest.h"

#include <mutex>

#include "voice/voice_input.h"

namespace qz::voice {

using Clock = std::chrono::steady_clock;

void set_gpu_check_deadline(VoiceInput& voice, std::chrono::seconds rest) {
  GpuRest& state = voice.state().gpu_rest;
  std::lock_guard lock(state.lock);
  state.deadline = Clock::now() + rest;
}

void clear_gpu_check_deadline(VoiceInput& voice) {
  GpuRest& state = voice.state().gpu_rest;
  std::lock_guard lock(state.lock);
  state.deadline.reset();
}

std::optional<Clock::time_point> gpu_check_deadline(VoiceInput& voice) {
  GpuRest& state = voice.state().gpu_rest;
  std::lock_guard lock(state.lock);
  return state.deadline;
}

bool gpu_check_due(VoiceInput& voice) {
  const auto until = gpu_check_deadline(voice);
  return !until || Clock::now() >= *until;
}

bool gpu_request_active(VoiceInput& voice) { return voice.state().gpu_rest.busy.load(); }

std::optional<GpuRequestClaim> GpuRequestClaim::try_take(VoiceInput& voice) {
  std::atomic<bool>& busy = voice.state().gpu_rest.busy;
  // Reads and sets in one step, so of two requests arriving together only one gets the claim.
  if (busy.exchange(true)) return std::nullopt;
  return GpuRequestClaim(busy);
}

void GpuRequestClaim::release() {
  if (busy_) busy_->store(false);
  // Makes a second release, such as the destructor's, do nothing instead of clearing another
  // request's flag.
  busy_ = nullptr;
}

}  // namespace qz::voice
