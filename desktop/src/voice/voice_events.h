#pragma once
// The events voice input sends to the pages.

#include <functional>
#include <string_view>

#include "common/json_text.h"

namespace qz::voice {

// Sends one event to every window; none in headless mode. It may be called from any thread.
using VoiceEventSink = std::function<void(std::string_view event, const Json& payload)>;

}  // namespace qz::voice
