#pragma once
// The memo window: built once, then either shown on a screen or parked off-screen.

#include "host/host.h"

namespace qz::host {

// Gets the memo window, building it parked from the main page's address when missing.
// False when it does not exist and cannot be built. Event-loop thread only.
bool memo_window(Host& host);

// Shows a parked memo window at its remembered place or beside the main window (or the
// bubble), or parks a shown one. Event-loop thread only.
void toggle_memo_window(Host& host);

}  // namespace qz::host
