#pragma once
// Builds a host window from its spec: the toplevel, its view with the page channel, the shadow
// and the window manager's care; its page starts loading. Event-loop thread only.

#include <memory>

#include "common/result.h"
#include "host/host.h"
#include "host/linux/host_window.h"
#include "host/linux/page_process.h"

namespace qz::host {

// Not shown yet; its signals go to `owner`, and its pages of `port` get the channel.
Result<std::unique_ptr<HostWindow>> build_window(const WindowSpec& spec, WindowOwner& owner, std::uint16_t port,
                                                 PageProcess& pages);

// Gives the window a new view of `pages` at `url` and the old one's zoom; the old view goes.
void replace_view(HostWindow& w, PageProcess& pages, const std::string& url);

}  // namespace qz::host
