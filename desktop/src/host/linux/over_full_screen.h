#pragma once
// A shown main window over a full-screen game: the manager stacks a focused full-screen window
// above every window in its care, so the window leaves its care while one holds the focus (as the
// popups always stay outside it) and takes the keys itself when the player clicks into it.
// Event-loop thread only.

#include "host/linux/host_window.h"

namespace qz::host {

// The manager's active window is full-screen (_NET_WM_STATE_FULLSCREEN) and none of `ours`.
bool foreign_full_screen_focused(const HostWindows& ours);

// A press on the view of `w` while it is shown outside the manager's care gives it the focus.
void take_focus_on_press(HostWindow& w);

}  // namespace qz::host
