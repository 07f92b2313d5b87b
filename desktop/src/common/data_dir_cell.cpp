/*
 * Publishes one path to readers that take no lock: call_once admits a single writer, and the flag
 * tells when the path is complete.
 */
#include "common/data_dir_cell.h"

#include <atomic>
#include <mutex>

namespace qz {
namespace {

std::once_flag data_dir_once;
std::filesystem::path data_dir_value;
std::atomic<bool> data_dir_set{false};

}  // namespace

void set_data_dir_cell(const std::filesystem::path& law_data_dir) {
  std::call_once(data_dir_once, [&] {
    data_dir_value = law_data_dir;
    // Set after the path: the release store pairs with the reader's acquire load.
    data_dir_set.store(true, std::memory_order_release);
  });
}

const std::filesystem::path* data_dir_cell() { return data_dir_set.load(std::memory_order_acquire) ? &data_dir_value : nullptr; }

}  // namespace qz
