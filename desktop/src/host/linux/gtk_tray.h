#pragma once
// The tray icon on Linux: a StatusNotifier item when the session bus has a StatusNotifier host,
// an XEmbed status icon otherwise. Both show the same menu.

#include <gio/gio.h>

#include <memory>

#include "common/result.h"
#include "host/host.h"

namespace qz::host {

enum class TrayKind { status_icon, status_notifier };

// The name of the tray's picture.
inline constexpr const char* kTrayIconName = "zumbrix5-ai";

// This process's session bus, kept open for the process; null when there is none.
GDBusConnection* session_bus();

// The StatusNotifier item when `bus` has a StatusNotifier watcher; the status icon otherwise,
// and when there is no bus (null).
TrayKind tray_kind_for(GDBusConnection* bus);
// The same for this process's session bus.
TrayKind session_tray_kind();

class GtkTray {
 public:
  virtual ~GtkTray() = default;
  virtual TrayKind kind() const = 0;
  // Whether a panel shows the icon right now.
  virtual bool shown() const = 0;
};

// Builds the tray of that kind with the embedded picture. Event-loop thread.
Result<std::unique_ptr<GtkTray>> make_gtk_tray(TraySpec spec, TrayKind kind);

}  // namespace qz::host
