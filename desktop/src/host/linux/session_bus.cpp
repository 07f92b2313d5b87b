#include "host/linux/session_bus.h"

namespace qz::host {

GDBusConnection* session_bus() {
  // One connection for the process, opened at the first use: the tray and its menu server share it.
  // Kept process-wide because GIO's shared session bus is: g_bus_get_sync hands out that one.
  static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

}  // namespace qz::host
