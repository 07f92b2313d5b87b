#include "platform/app_root.h"

#include <cstdlib>

#include "platform/system_info.h"

namespace qz::platform {

std::filesystem::path app_root_dir() {
  if (const char* root = std::getenv("QZ_APP_ROOT")) return std::filesystem::path(root);
  const auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return {};
  return exe->parent_path();
}

}  // namespace qz::platform
