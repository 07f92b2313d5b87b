#pragma once
// The windowed program's windows: the main window, the bubble, the memo and the tray.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "host/host.h"
#include "state/settings.h"

namespace qz {

// Runs once on the event-loop thread: builds the windows over the local server at `base_url`,
// puts the main window in its corner (on the QZ_SCREEN monitor when one is chosen), applies the
// start-at-log-on rule and shows the main window unless the program was started at log-on.
Status build_windows(host::Host& host, const Settings& settings, const std::string& base_url, bool started_at_log_on);

// The close rule: a close of `main` ends the program with 0, other windows stay. True cancels.
bool on_window_event_close(host::Host& host, const std::string& label);

// QZ_SCREEN as an unsigned 64-bit number (optional '+', digits); nothing otherwise.
std::optional<std::uint64_t> parse_screen_number(std::optional<std::string_view> text);

}  // namespace qz
