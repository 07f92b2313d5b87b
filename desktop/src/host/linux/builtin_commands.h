#pragma once
// The commands the host answers itself: the event channel and the window moves and resizes that
// the pages start. Event-loop thread only.

#include <string>

#include "common/json_text.h"
#include "host/linux/host_window.h"

namespace qz::host {

// Runs `command` from the page of `from` and answers it; false when it is none of these.
// Events go to the pages of `windows`.
bool run_builtin_command(HostWindow& from, const std::string& command, const Json& args, const PageReply& answer,
                         const HostWindows& windows);

}  // namespace qz::host
