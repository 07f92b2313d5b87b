#pragma once
#include <memory>

#include "server/http/router.h"

namespace qz::server {

// The local API's complete route table over the shared state.
std::shared_ptr<const Router> build_router(std::shared_ptr<AppState> state);

}  // namespace qz::server
