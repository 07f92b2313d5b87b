#pragma once
// The scripts injected at document start into the top frame of the program's own pages.

#include <cstdint>
#include <string>

#include "common/json_text.h"

namespace qz::host {

// The script world that holds the channel's message handler; the page's own world cannot see it.
inline constexpr const char* kChannelWorld = "qz-channel";
inline constexpr const char* kChannelHandler = "qzhost";

// Page world: defines window.__qzHost (invoke, listen, emit, startMove, startResizeSE), which
// talks to the channel world through DOM events carrying JSON text.
std::string page_api_script(std::uint16_t port);

// Channel world: forwards calls to the host and answers them; delivers host events.
std::string channel_script(std::uint16_t port);

// Script, run in the channel world, that delivers one event to the page.
std::string event_delivery_script(const std::string& event, const Json& payload);

}  // namespace qz::host
