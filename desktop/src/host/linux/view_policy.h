#pragma once
// Which navigations a window's view takes: links meant for a new window and Ctrl/Shift clicks
// open outside the program; the rest passes the owner's navigation check. Event-loop thread only.

#include "host/linux/host_window.h"

namespace qz::host {

// Decides the navigations of `w.view` from now on.
void apply_view_policy(HostWindow& w);

}  // namespace qz::host
