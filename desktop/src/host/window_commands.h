#pragma once
// The program's side of the page command channel: the fourteen window commands.

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <string>

#include "common/json_text.h"
#include "common/result.h"
#include "host/external_links.h"
#include "host/host.h"
#include "host/overlay_upkeep.h"
#include "host/shell_services.h"

namespace qz::update {
class AppUpdater;
}

namespace qz::host {

// What the commands work with besides the windows; it outlives the calls and the tasks they post.
struct CommandServices {
  const ExternalLinks& links;
  TopmostKeeper& keeper;
  VoiceControl& voice;
  HotkeyServices& hotkeys;
  update::AppUpdater* updater = nullptr;  // what restart_update installs with; none: nothing to install
};

struct CommandCall {
  std::string name;
  Json args;           // the arguments object
  std::string window;  // label of the calling window
  Host* host = nullptr;
  CommandServices& services;
  // Answers the call exactly once: a JSON value, or a rejection with its text.
  std::function<void(Result<Json>)> reply;
};

// Answers the call exactly once through its reply.
using CommandHandler = void (*)(CommandCall& call);

// The handler of each window command, keyed by the names in context/window_command_names.h.
const std::map<std::string_view, CommandHandler>& window_command_handlers();

// Runs one of the fourteen commands and answers it; false (reply untouched) for any other name.
bool invoke_handler(CommandCall call);

// Window alpha for an opacity value: none (opaque, not layered) at 0.999 and above.
std::optional<std::uint8_t> opacity_alpha(double v);

}  // namespace qz::host
