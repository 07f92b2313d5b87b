#pragma once
// This process's session bus.

#include <gio/gio.h>

namespace qz::host {

// Kept open for the process; null when there is none.
GDBusConnection* session_bus();

}  // namespace qz::host
