#pragma once
// The command channel between a window's page and the host: the page scripts, the message
// handler that answers each call by its id, and the events the host sends the page.
// Event-loop thread only.

#include <webkit2/webkit2.h>

#include <string>

#include "common/json_text.h"
#include "common/result.h"
#include "host/linux/host_window.h"

namespace qz::host {

// Sets `w.content`: the page scripts for `w.port` and the channel's handler. Calls that pass the
// capability check for the window's label and the view's address go to `w.owner`.
Status open_page_channel(HostWindow& w);

// Delivers one event to the page of `view`.
void deliver_event(WebKitWebView* view, const std::string& event, const Json& payload);

}  // namespace qz::host
