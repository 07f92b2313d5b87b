#pragma once
#include <cstdint>
#include <memory>

#include "common/result.h"
#include "state/app_state.h"
#include "server/http/local_listener.h"
#include "voice/voice_input.h"

namespace qz {

// The local API bound and ready to serve.
struct BoundServer {
  std::shared_ptr<server::LocalListener> listener;
  std::shared_ptr<const server::Router> router;

  std::uint16_t port() const { return listener->port(); }
  // Serves until the server stops or fails; returns the failure.
  Status serve() const { return listener->serve(router); }
};

// Binds 127.0.0.1:<port> (0: a free port), stores the bound port in the state, builds the route
// table (its voice routes on `voice`) and announces "serving http://127.0.0.1:<port>/" on standard output. The error is
// "порт: " and the system's message.
Result<BoundServer> bind_local_server(std::shared_ptr<AppState> state, std::uint16_t port,
                                      std::shared_ptr<voice::VoiceInput> voice);

}  // namespace qz
