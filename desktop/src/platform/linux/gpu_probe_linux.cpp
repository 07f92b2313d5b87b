/*
 * Looks for NVIDIA's driver first in its proc entry, then by loading libcuda.so.1, which is closed
 * again without a call into it.
 */
#include <dlfcn.h>

#include <filesystem>

#include "platform/gpu_probe.h"

namespace qz::platform {

bool cuda_driver_installed() {
  std::error_code ignored;
  if (std::filesystem::exists("/proc/driver/nvidia/version", ignored)) return true;
  void* library = dlopen("libcuda.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

}  // namespace qz::platform
