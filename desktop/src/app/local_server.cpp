/*
 * Binds the port first and builds the routes second, so the shared state already holds the real
 * port when the router is made; nothing is served until the caller runs serve on the result.
 */
#include "app/local_server.h"

#include <cstdio>

#include "server/route_table.h"

namespace qz {

Result<std::shared_ptr<server::LocalListener>> bind_local_listener(AppState& state, std::uint16_t port) {
  auto listener = server::LocalListener::bind(port);
  if (!listener) return Error{"порт: " + listener.error().message};
  // Read back from the listener, since for port 0 the system picks the number.
  state.port.store((*listener)->port());
  return std::shared_ptr<server::LocalListener>(std::move(*listener));
}

BoundServer route_local_server(std::shared_ptr<server::LocalListener> listener, std::shared_ptr<AppState> state,
                               std::shared_ptr<voice::VoiceInput> voice,
                               std::shared_ptr<server::DesktopShell> shell) {
  std::printf("serving http://127.0.0.1:%u/\n", static_cast<unsigned>(listener->port()));
  std::fflush(stdout);
  return BoundServer{std::move(listener), server::build_router(std::move(state), std::move(voice), std::move(shell))};
}

}  // namespace qz
