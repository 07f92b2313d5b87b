/*
 * Keeps an optional application root in one process-wide slot behind a mutex and falls back to the
 * executable's folder when none is set.
 */
#include "platform/app_root.h"

#include <mutex>
#include <optional>

#include "platform/system_info.h"

namespace qz::platform {
namespace {

struct RootSlot {
  std::mutex lock;
  std::optional<std::filesystem::path> root;
};

RootSlot& root_slot() {
  static RootSlot slot;
  return slot;
}

}  // namespace

std::filesystem::path app_root_dir() {
  {
    std::lock_guard guard(root_slot().lock);
    // Returns a copy made under the lock, so a later set cannot change it under the caller.
    if (root_slot().root) return *root_slot().root;
  }
  const auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return {};
  return exe->parent_path();
}

void set_app_root_dir(std::optional<std::filesystem::path> root) {
  std::lock_guard guard(root_slot().lock);
  root_slot().root = std::move(root);
}

}  // namespace qz::platform
