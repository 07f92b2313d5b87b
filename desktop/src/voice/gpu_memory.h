#pragma once
// Whether the GPU has the free memory the CUDA engine needs.

#include <cstdint>
#include <optional>

namespace qz::voice {

class VoiceInput;

// With no reading: true. Else whether free memory reaches 300 MiB while a CUDA server runs,
// 1600 MiB while none does.
bool gpu_memory_verdict(std::optional<std::uint32_t> free_mib, bool cuda_server_running);

// The verdict for the memory the driver's tool reports now, reused for 20 s. A CUDA server
// found running short of memory is unloaded unless a recognition request uses it. Never waits
// for a server start.
bool gpu_memory_ok(VoiceInput& voice);

}  // namespace qz::voice
