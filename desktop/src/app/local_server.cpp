#include "app/local_server.h"

#include <cstdio>

#include "server/route_table.h"

namespace qz {

Result<BoundServer> bind_local_server(std::shared_ptr<AppState> state, std::uint16_t port,
                                      std::shared_ptr<voice::VoiceInput> voice) {
  auto listener = server::LocalListener::bind(port);
  if (!listener) return Error{"порт: " + listener.error().message};
  const std::uint16_t bound = (*listener)->port();
  state->port.store(bound);
  std::printf("serving http://127.0.0.1:%u/\n", static_cast<unsigned>(bound));
  std::fflush(stdout);
  return BoundServer{std::move(*listener), server::build_router(std::move(state), std::move(voice))};
}

}  // namespace qz
