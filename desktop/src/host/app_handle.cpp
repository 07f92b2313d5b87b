/*
 * Holds one atomic pointer in which the first non-null store stays, so other threads can reach the
 * host and queue work on its loop.
 */
#include "host/app_handle.h"

#include <atomic>

namespace qz::host {
namespace {
std::atomic<Host*> handle{nullptr};
}

Host* app_handle_cell() { return handle.load(std::memory_order_acquire); }

void set_app_handle(Host* host) {
  Host* expected = nullptr;
  handle.compare_exchange_strong(expected, host, std::memory_order_acq_rel);
}

void run_on_main(std::function<void(Host&)> task) {
  Host* host = app_handle_cell();
  if (host == nullptr) return;
  host->post(std::move(task));
}

}  // namespace qz::host
