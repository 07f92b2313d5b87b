#pragma once
#include <cstdint>
#include <memory>

#include "main/app_state.h"

namespace qz {

// Binds 127.0.0.1:<port> and serves the local API on it; returns only if serving ends.
// A bind failure is fatal ("порт" and the error), and so is a failure while serving.
void bind_local_server(std::shared_ptr<AppState> state, std::uint16_t port);

}  // namespace qz
