#include "app/local_server.h"

#include <cstdio>

#include "common/fatal.h"
#include "server/http/local_listener.h"
#include "server/routes.h"

namespace qz {

void bind_local_server(std::shared_ptr<AppState> state, std::uint16_t port) {
  auto listener = server::LocalListener::bind(port);
  if (!listener) fatal_error("порт: " + listener.error().message);
  state->port.store((*listener)->port());
  std::printf("serving http://127.0.0.1:%u/\n", static_cast<unsigned>((*listener)->port()));
  std::fflush(stdout);
  const auto served = (*listener)->serve(server::build_router(state));
  if (!served) fatal_error("сервер: " + served.error().message);
}

}  // namespace qz
