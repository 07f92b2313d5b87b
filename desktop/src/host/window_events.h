#pragma once
// The windows' events for what is built before the host (voice input): sent to the host once it
// is attached, dropped before.

#include <atomic>
#include <string_view>

#include "host/host.h"

namespace qz::host {

class WindowEvents {
 public:
  // Sends the events to `host` from now on; a second attach is ignored. The host outlives this
  // object's users.
  void attach(Host& host);

  // Every window's page gets the event, or nobody before the host is attached. Any thread.
  void emit(std::string_view event, const Json& payload) const;

 private:
  std::atomic<Host*> host_{nullptr};
};

}  // namespace qz::host
