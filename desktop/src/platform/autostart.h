#pragma once
// Start at log-on: the per-user start entry (with --autostart) and the marker that the choice
// has been made. One backend per platform.

#include <string>

namespace qz::platform {

// On: writes the start entry for the running executable; off: deletes it (false when absent).
bool set_autostart(bool on);

// True when the start entry exists.
bool autostart_enabled();

// Records that the autostart choice has been made; failures are dropped.
void mark_autostart_chosen();

// True when the marker exists, whatever it holds.
bool autostart_chosen();

}  // namespace qz::platform
