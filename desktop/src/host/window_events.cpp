/*
 * Forwards events through one atomic host pointer; the exchange succeeds only from null, so the
 * first host attached stays.
 */
#include "host/window_events.h"

namespace qz::host {

void WindowEvents::attach(Host& host) {
  Host* expected = nullptr;
  host_.compare_exchange_strong(expected, &host, std::memory_order_acq_rel);
}

void WindowEvents::emit(std::string_view event, const Json& payload) const {
  if (Host* host = host_.load(std::memory_order_acquire)) host->emit(event, payload);
}

}  // namespace qz::host
