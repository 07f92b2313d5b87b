#pragma once
// The tray icon on Linux: a StatusNotifier item when the session bus has a StatusNotifier host,
// an XEmbed status icon otherwise. Both show the same menu.

#include <gio/gio.h>

#include <memory>

#include "common/result.h"
#include "host/host.h"
#include "host/linux/tray_icon.h"

namespace qz::host {

// The StatusNotifier item when `bus` has a StatusNotifier watcher; the status icon otherwise,
// and when there is no bus (null).
TrayKind tray_kind_for(GDBusConnection* bus);
// The same for this process's session bus.
TrayKind session_tray_kind();

// Builds the tray of that kind with the embedded picture. Event-loop thread.
Result<std::unique_ptr<GtkTray>> make_gtk_tray(TraySpec spec, TrayKind kind);

}  // namespace qz::host
