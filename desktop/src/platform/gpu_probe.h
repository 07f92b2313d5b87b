#pragma once
// The NVIDIA driver as voice input needs to know it, one backend per platform.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qz::platform {

// Whether the CUDA driver is installed (Linux: /proc/driver/nvidia/version exists or
// libcuda.so.1 loads). Never fails.
bool cuda_driver_installed();

// The free memory of the first GPU in MiB as the driver's tool reports it (run with
// --query-gpu=memory.free --format=csv,noheader,nounits); nothing when the tool cannot be run,
// does not end within `limit` (it is then killed) or prints no number.
std::optional<std::uint32_t> gpu_free_memory_mib(const std::filesystem::path& tool, std::chrono::milliseconds limit);

// The first line of the tool's output, trimmed, as an unsigned 32-bit decimal number.
std::optional<std::uint32_t> parse_free_memory(std::string_view output);

}  // namespace qz::platform
