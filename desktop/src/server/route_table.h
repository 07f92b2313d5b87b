#pragma once
#include <memory>

#include "server/http/router.h"

namespace qz::voice {
class VoiceInput;
}

namespace qz::server {

// The local API's complete route table over the shared state; the voice routes run on `voice`.
std::shared_ptr<const Router> build_router(std::shared_ptr<AppState> state, std::shared_ptr<voice::VoiceInput> voice);

}  // namespace qz::server
