#pragma once
#include <memory>

#include "server/http/router.h"
#include "server/routes/desktop_shell.h"

namespace qz::voice {
class VoiceInput;
}

namespace qz::server {

// The local API's complete route table over the shared state, the voice input its voice routes
// run on and the desktop shell (null in headless mode); the table holds all three while it is
// used.
std::shared_ptr<const Router> build_router(std::shared_ptr<AppState> state, std::shared_ptr<voice::VoiceInput> voice,
                                           std::shared_ptr<DesktopShell> shell = nullptr);

}  // namespace qz::server
