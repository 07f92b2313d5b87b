#pragma once
#include <cstdint>
#include <memory>

#include "common/result.h"
#include "state/app_state.h"
#include "server/http/local_listener.h"
#include "server/routes/desktop_shell.h"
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

// Binds 127.0.0.1:<port> (0: a free port) and stores the bound port in the state. The error is
// "порт: " and the system's message.
Result<std::shared_ptr<server::LocalListener>> bind_local_listener(AppState& state, std::uint16_t port);

// The bound listener with the route table over the state, the voice input its voice routes run on
// and the desktop shell (null in headless mode); announces "serving http://127.0.0.1:<port>/" on
// standard output.
BoundServer route_local_server(std::shared_ptr<server::LocalListener> listener, std::shared_ptr<AppState> state,
                               std::shared_ptr<voice::VoiceInput> voice,
                               std::shared_ptr<server::DesktopShell> shell = nullptr);

}  // namespace qz
